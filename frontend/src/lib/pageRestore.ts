// The desktop window loads its page again by itself when the page's process ends (a crash, or the
// system ending it for its memory), and marks that load in the address. The page takes the mark out
// at once, so that a reload of its own is not taken for another such load.

export const RESTORED_PARAMETER = 'page_restored';

let restored = false;

/** Called by the page's script before anything reads the address. */
export function readRestoredMark(): void {
  if (typeof window === 'undefined') return;
  const url = new URL(window.location.href);
  if (!url.searchParams.has(RESTORED_PARAMETER)) return;
  restored = true;
  url.searchParams.delete(RESTORED_PARAMETER);
  window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
}

/** True, once, when this page is the one the window loaded after its page had stopped. */
export function takePageRestored(): boolean {
  const was = restored;
  restored = false;
  return was;
}
