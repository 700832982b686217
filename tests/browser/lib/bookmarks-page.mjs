// Locators and readers of the bookmarks page shared by its journeys, and the library they seed.
import assert from 'node:assert/strict';

/** Folders A (holding B) and Solo, bookmarks with tags, one favourite. */
export const LIBRARY = [
  {
    folder: 'A',
    children: [
      { folder: 'B', children: [{ title: 'Deep note', tags: ['gamma'] }] },
      { title: 'In A', tags: ['alpha', 'beta'] },
    ],
  },
  { folder: 'Solo' },
  { title: 'Top one', tags: ['alpha'], favorite: true, description: 'The first of the top level' },
  { title: 'Top two', tags: ['alpha', 'beta', 'gamma', 'delta'] },
];

/** The item rows drawn now, in list order. */
export async function shownTitles(page) {
  return page.$$eval('[data-testid=bookmark-item]', (rows) =>
    rows
      .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index))
      .map((row) => row.querySelector('[data-testid=bookmark-title]')?.textContent ?? ''),
  );
}

/** Waits until the drawn titles equal `expected` (bounded), then returns them. */
export async function waitForTitles(page, expected, timeout = 10_000) {
  await page.waitForFunction(
    (want) => {
      const rows = [...document.querySelectorAll('[data-testid=bookmark-item]')]
        .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index))
        .map((row) => row.querySelector('[data-testid=bookmark-title]')?.textContent ?? '');
      return JSON.stringify(rows) === JSON.stringify(want);
    },
    expected,
    { timeout },
  ).catch(async (err) => {
    throw new Error(`${err.message}\nwanted ${JSON.stringify(expected)}\nshown  ${JSON.stringify(await shownTitles(page))}`);
  });
  return expected;
}

/** Waits until `n` items are drawn (bounded). */
export async function waitForCount(page, n, timeout = 10_000) {
  await page.waitForFunction((want) => document.querySelectorAll('[data-testid=bookmark-item]').length === want, n, { timeout });
}

/**
 * Waits (bounded) for the list's failure saying `text`, and gives back its text and buttons; on a
 * timeout, says what the page showed instead.
 */
export async function listFailure(page, text, timeout = 15_000) {
  const alert = page.getByRole('alert').filter({ hasText: text });
  try {
    await alert.waitFor({ timeout });
  } catch (err) {
    const alerts = await page.getByRole('alert').allInnerTexts();
    const rows = await page.getByTestId('bookmark-item').count();
    throw new Error(`${err.message}\nshown instead: alerts ${JSON.stringify(alerts)}, ${rows} rows`);
  }
  return {
    text: (await alert.innerText()).trim(),
    buttons: await alert.locator('..').getByRole('button').allInnerTexts(),
  };
}

export const item = (page, id) => page.locator(`[data-testid=bookmark-item][data-id="${id}"]`);
export const treeRow = (page, id) => page.locator(`[data-folder-id="${id}"]`);
export const tagRow = (page, name) => page.locator(`[data-tag="${name}"]`);
export const sidebar = (page) => page.getByRole('complementary');
export const list = (page) => page.getByTestId('bookmark-list');

export async function breadcrumbText(page) {
  // Read under an open dialog too, which hides the page from the accessibility tree.
  const text = await page.getByRole('navigation', { name: 'breadcrumb', includeHidden: true }).innerText();
  return text.replace(/\s+/g, ' ').trim();
}

/**
 * Waits until the path reads `expected` (a text, or a pattern); the page rebuilds it with reads of
 * its own after the list has arrived, so it may lag the list by a moment.
 */
export async function expectBreadcrumb(page, expected, timeout = 10_000) {
  const matches = (text) => (expected instanceof RegExp ? expected.test(text) : text === expected);
  const until = Date.now() + timeout;
  let text = await breadcrumbText(page);
  while (!matches(text) && Date.now() < until) {
    await page.waitForTimeout(50);
    text = await breadcrumbText(page);
  }
  if (expected instanceof RegExp) assert.match(text, expected);
  else assert.equal(text, expected);
}

/** The bodies of the move requests the page sends, as they go out. */
export function recordMoves(page) {
  const moves = [];
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    const match = /^\/api\/bookmarks\/([^/]+)\/move$/.exec(path);
    if (match && request.method() === 'POST') moves.push({ id: decodeURIComponent(match[1]), body: request.postDataJSON() });
  });
  return moves;
}

export const isPath = (path) => (request) => new URL(request.url()).pathname === path;
