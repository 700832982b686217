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

/** What the box says when a search fails, in each language. */
export const SEARCH_FAILURES = {
  en: {
    connection: 'The connection to Quorvelline was lost while the bookmarks were loading.',
    answer: (status) => `The bookmarks could not be read: an unexpected answer came back (HTTP ${status}).`,
    expired: 'Quorvelline has restarted since this page was opened. Reload the page to go on.',
    failed: 'The search could not be completed.',
    noResults: 'No matching bookmarks found',
    retry: 'Retry',
    reload: 'Reload page',
  },
  zh: {
    connection: '加载书签时与 Quorvelline 的连接中断了。',
    answer: (status) => `无法读取书签：收到了意外的应答（HTTP ${status}）。`,
    expired: '打开此页面后 Quorvelline 已重新启动，请重新加载页面后继续。',
    failed: '无法完成搜索。',
    noResults: '未找到匹配的书签',
    retry: '重试',
    reload: '重新加载页面',
  },
};

/**
 * Types into the box, lets the wait before the search run out, and waits (bounded) until the result
 * list tells a failure saying `text`; gives back its text and buttons, or says what showed instead.
 */
export async function searchFailure(page, box, query, text) {
  await box.fill('');
  await box.pressSequentially(query);
  await page.clock.runFor(300);
  const alert = page.getByRole('alert').filter({ hasText: text.split('\n')[0] });
  try {
    await alert.waitFor({ timeout: 10_000 });
  } catch (err) {
    const shown = await page.locator('[role=combobox] ~ div').last().innerText().catch(() => '');
    throw new Error(`${err.message}\nshown instead: ${JSON.stringify(shown)}`);
  }
  return {
    text: (await alert.innerText()).trim(),
    buttons: await alert.locator('..').getByRole('button').allInnerTexts(),
  };
}
