// The header's search box as the search journeys drive it: a page whose clock only moves when
// the journey says so, with its search and paths requests recorded.
import { baseDesktopAnswers, installScriptedDesktop } from './fake-desktop.mjs';
import { newPage } from './journey.mjs';

export const isSearch = (url) => new URL(url).pathname === '/api/bookmarks/search';
export const isPaths = (url) => new URL(url).pathname === '/api/bookmarks/paths';

/**
 * A fresh page on `path` of `server` with `spaceId` current, its clock paused, and every search
 * and paths request recorded. `desktop` adds the scripted desktop stand-in.
 */
export async function openSearchPage(server, spaceId, { path = '/', settings, desktop } = {}) {
  const page = await newPage({ settings, spaceId });
  const bridge = desktop ? await installScriptedDesktop(page, baseDesktopAnswers(server)) : null;
  await page.clock.install();
  const searches = [];
  const paths = [];
  page.on('request', (r) => {
    if (isSearch(r.url())) searches.push(Object.fromEntries(new URL(r.url()).searchParams));
    if (isPaths(r.url())) paths.push(r.postDataJSON());
  });
  await page.goto(server.url(path));
  await page.getByTestId('space-selector').waitFor();
  // From here on time moves only when the journey says so.
  await page.clock.pauseAt(Date.now() + 60_000);
  return { page, searches, paths, bridge, box: page.getByRole('combobox', { name: /Search bookmarks|搜索书签/ }) };
}

/** Types into the box and lets the wait before the search run out; resolves with the answer. */
export async function search(page, box, text) {
  await box.fill('');
  const answer = page.waitForResponse((r) => isSearch(r.url()));
  await box.pressSequentially(text);
  await page.clock.runFor(300);
  return answer;
}

export const rows = (page) => page.getByRole('listbox').getByRole('option');
