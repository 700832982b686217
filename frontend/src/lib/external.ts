import { desktopBridge } from './desktop';

const OPENABLE_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export function isOpenableUrl(url: string): boolean {
  try {
    return OPENABLE_SCHEMES.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

/** Opens a link outside the app: the default browser from the desktop window, a new tab otherwise. */
export async function openExternal(url: string): Promise<void> {
  if (!isOpenableUrl(url)) {
    console.warn('Not opening a link with an unsupported scheme:', url);
    return;
  }
  if (desktopBridge()) {
    try {
      const shell = await import('./plugins/shell');
      await shell.open(url);
      return;
    } catch (err) {
      console.error('Opening through the desktop shell failed, using a new window:', err);
    }
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
