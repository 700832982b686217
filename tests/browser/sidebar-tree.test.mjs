// The sidebar's folder tree of a long space for a returning user (the space remembered from the last
// run, so the tree's folders arrive with the first drawing of the page): every part of it is drawn
// however the sidebar is scrolled, its last folder opens and takes drops, and the keyboard moves
// through it as through one tree with one Tab stop.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, afterEach, describe, it } from 'node:test';
import { CHROMIUM_ARGS, completeOnboarding } from './lib/harness.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { LOOKS, overflowing, setLook, shoot } from './lib/looks.mjs';
import { seedInto, seedSpace, selectSpace } from './lib/seed.mjs';
import { expectBreadcrumb, item, recordMoves, sidebar, treeRow, waitForTitles } from './lib/bookmarks-page.mjs';

const server = useServer();

/** Top-level folders of the long space; the sidebar shows about two dozen at a time. */
const FOLDERS = 600;
/** A folder row is 32 pixels high with one pixel between rows. */
const STRIDE = 33;

/**
 * `First shelf` (holding two tagged bookmarks), then `Shelf 2` … `Shelf 599` in no particular order,
 * then `Last shelf` holding `Inner shelf`.
 */
async function seedLongTree() {
  const { spaceId, api, ids } = await seedSpace(server, [
    { folder: 'First shelf', children: [{ title: 'Drag me', tags: ['kept'] }, { title: 'Stay', tags: ['长期'] }] },
  ]);
  for (let n = 2; n < FOLDERS; n += 25) {
    const batch = [];
    for (let k = n; k < Math.min(FOLDERS, n + 25); k += 1) batch.push(k);
    await Promise.all(batch.map((k) => api.post('/bookmarks', { spaceId, parentId: null, title: `Shelf ${k}`, isFolder: true })));
  }
  await seedInto(api, spaceId, null, [{ folder: 'Last shelf', children: [{ folder: 'Inner shelf' }] }], ids);
  return { spaceId, ids };
}

// Headless Chromium hides scroll bars unless told otherwise; the journey that drags the sidebar's
// bar runs in a browser of its own that shows them, as a desktop browser does.
const { chromium } = createRequire(new URL('../../frontend/package.json', import.meta.url))('playwright-core');
let barsBrowser;
const barsContexts = new Set();
afterEach(() => Promise.all([...barsContexts].map((c) => c.close())).then(() => barsContexts.clear()));
after(async () => (await barsBrowser)?.close());

async function newPageWithScrollBars(spaceId) {
  barsBrowser ??= chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    ignoreDefaultArgs: ['--hide-scrollbars'],
  });
  const context = await (await barsBrowser).newContext({ locale: 'en-US', viewport: { width: 1200, height: 800 } });
  barsContexts.add(context);
  const page = await context.newPage();
  await page.addInitScript(completeOnboarding);
  await page.addInitScript(selectSpace, spaceId);
  return page;
}

/** The page as a returning user starts it: the long space is the remembered one. */
async function openAsReturningUser(spaceId, { scrollBars = false } = {}) {
  const page = scrollBars ? await newPageWithScrollBars(spaceId) : await newPage({ spaceId });
  const moves = recordMoves(page);
  await page.goto(server.url('/'));
  await page.getByRole('tree').waitFor();
  // The tags below the tree come with their own read; the sidebar has its full height once they show.
  await page.locator('[data-tag=kept]').waitFor();
  return { page, moves };
}

/**
 * Runs in the page: where the sidebar is scrolled, and the rows of the tree within its visible part
 * that are not drawn there (their indices), found by what lies under the middle of each row.
 */
function sidebarState(stride) {
  const aside = document.querySelector('aside');
  const tree = aside.querySelector('[role=tree]');
  const a = aside.getBoundingClientRect();
  const t = tree.getBoundingClientRect();
  const bottom = Math.min(a.top + aside.clientHeight, innerHeight);
  const x = t.left + Math.min(80, t.width / 2);
  const missing = [];
  const rows = Math.round((t.height + 1) / stride);
  for (let k = Math.max(0, Math.floor((a.top - t.top) / stride)); k < rows; k += 1) {
    const y = t.top + k * stride + stride / 2;
    if (y >= bottom) break;
    if (y <= a.top) continue;
    if (!document.elementFromPoint(x, y)?.closest('[role=treeitem]')) missing.push(k);
  }
  return { top: Math.round(aside.scrollTop), end: aside.scrollHeight - aside.clientHeight, rows, missing };
}

const state = (page) => page.evaluate(sidebarState, STRIDE);

/** Waits (bounded) until the visible part of the tree is drawn whole, at the sidebar's end if `atEnd`. */
async function expectDrawn(page, how, { atEnd = false } = {}) {
  try {
    await page.waitForFunction(
      ([fn, stride, end]) => {
        const s = new Function(`return (${fn})`)()(stride);
        return s.missing.length === 0 && (!end || s.top >= s.end - 1);
      },
      [sidebarState.toString(), STRIDE, atEnd],
      { timeout: 5000 },
    );
  } catch {
    const s = await state(page);
    assert.fail(`${how}: scrolled to ${s.top} of ${s.end}, rows ${s.missing.slice(0, 3).join(', ')}… (${s.missing.length}) not drawn`);
  }
}

const aside = (page) => page.locator('aside');

async function scrollTo(page, top) {
  await aside(page).evaluate((el, y) => {
    el.scrollTop = y;
  }, top);
}

/** Presses `key` until the sidebar is at its end (bounded). */
async function pressUntilEnd(page, key) {
  for (let i = 0; i < 200; i += 1) {
    const s = await state(page);
    if (s.top >= s.end - 1) return;
    await page.keyboard.press(key);
  }
}

/** The ways a user scrolls the sidebar to its end. */
const SCROLLS = [
  ['a scrollTop set by script', (page) => scrollTo(page, 1e9)],
  [
    'the mouse wheel',
    async (page) => {
      const box = await aside(page).boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let i = 0; i < 100; i += 1) {
        const s = await state(page);
        if (s.top >= s.end - 1) return;
        await page.mouse.wheel(0, 1500);
        await page.waitForFunction((was) => document.querySelector('aside').scrollTop !== was, s.top, { timeout: 2000 }).catch(() => {});
      }
    },
  ],
  [
    'a drag of the scroll bar',
    async (page) => {
      const geometry = await aside(page).evaluate((el) => {
        const r = el.getBoundingClientRect();
        const border = parseFloat(getComputedStyle(el).borderRightWidth);
        const bar = el.offsetWidth - el.clientWidth - border;
        return { x: r.right - border - bar / 2, top: r.top, bar };
      });
      assert.ok(geometry.bar > 0, 'the sidebar shows a scroll bar');
      // The thumb sits at the top of the track, below the bar's arrow button (as high as the bar is
      // wide); drag it down past the bar's end.
      const grab = geometry.top + geometry.bar + 6;
      await page.mouse.move(geometry.x, grab);
      await page.mouse.down();
      for (let y = grab; y <= 1000; y += 100) await page.mouse.move(geometry.x, y);
      await page.mouse.up();
    },
  ],
  [
    'Page Down',
    async (page) => {
      await sidebar(page).getByRole('button', { name: 'All Bookmarks' }).focus();
      await pressUntilEnd(page, 'PageDown');
    },
  ],
  [
    'End',
    async (page) => {
      await sidebar(page).getByRole('button', { name: 'Recently Added' }).focus();
      await page.keyboard.press('End');
    },
  ],
];

/** The row of the tree that has the focus: its label, level and place. */
const focusedRow = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (el?.getAttribute('role') !== 'treeitem') return el?.tagName ?? null;
    return `${el.getAttribute('aria-label')} ${el.getAttribute('aria-level')}:${el.getAttribute('aria-posinset')}`;
  });

/** Runs in the page: the focused row lies wholly within the sidebar's visible part. */
function focusedInSight() {
  const el = document.activeElement;
  const a = document.querySelector('aside').getBoundingClientRect();
  const r = el.getBoundingClientRect();
  return r.top >= a.top - 1 && r.bottom <= a.bottom + 1;
}

describe('sidebar folder tree of a returning user', () => {
  it('draws the whole tree however the sidebar is scrolled, and its last folder opens and takes drops', async () => {
    const { spaceId, ids } = await seedLongTree();
    const { page, moves } = await openAsReturningUser(spaceId, { scrollBars: true });
    await expectDrawn(page, 'the first screen');
    assert.equal((await state(page)).rows, FOLDERS);

    for (const [how, scroll] of SCROLLS) {
      await scroll(page);
      await expectDrawn(page, how, { atEnd: true });
      await treeRow(page, ids['Last shelf']).waitFor({ timeout: 2000 });
      // And back up half way, then to the top.
      await scrollTo(page, Math.round((FOLDERS * STRIDE) / 2));
      await expectDrawn(page, `${how}, then half way back`);
      await scrollTo(page, 0);
      await expectDrawn(page, `${how}, then back to the top`);
    }

    // A bookmark of the first folder dropped onto the last one moves there.
    await treeRow(page, ids['First shelf']).click();
    await waitForTitles(page, ['Drag me', 'Stay']);
    await scrollTo(page, 1e9);
    await expectDrawn(page, 'before the drop', { atEnd: true });
    await item(page, ids['Drag me']).dragTo(treeRow(page, ids['Last shelf']));
    await waitForTitles(page, ['Stay']);
    assert.deepEqual(moves, [{ id: ids['Drag me'], body: { newParentId: ids['Last shelf'], spaceId } }]);

    // Its sub-folder shows below it, and a click opens it.
    await treeRow(page, ids['Last shelf']).getByRole('button', { name: 'Expand' }).click();
    await scrollTo(page, 1e9);
    await expectDrawn(page, 'after opening the last folder', { atEnd: true });
    assert.equal((await state(page)).rows, FOLDERS + 1);
    await treeRow(page, ids['Inner shelf']).waitFor();
    await treeRow(page, ids['Last shelf']).click();
    await waitForTitles(page, ['Inner shelf', 'Drag me']);
    await expectBreadcrumb(page, 'All Bookmarks / Last shelf');
  });

  it('is one Tab stop whose rows the arrows, Home, End and Enter move through, the focused row kept drawn', async () => {
    const { spaceId, ids } = await seedLongTree();
    const { page } = await openAsReturningUser(spaceId);
    const tabStops = () => page.locator('[role=tree] [tabindex="0"]').count();

    // Tab enters the tree on its first row (no folder is current) and the next Tab leaves it.
    await sidebar(page).getByRole('button', { name: 'All Bookmarks' }).focus();
    await page.keyboard.press('Tab');
    assert.equal(await focusedRow(page), 'First shelf 1:1');
    assert.equal(await tabStops(), 1);
    await page.keyboard.press('Tab');
    assert.notEqual(await page.evaluate(() => document.activeElement.getAttribute('role')), 'treeitem');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedRow(page), 'First shelf 1:1');

    // [key, the focused row after it, and what else is true then]
    const steps = [
      ['ArrowDown', '1:2'],
      ['ArrowDown', '1:3'],
      ['ArrowUp', '1:2'],
      ['Home', 'First shelf 1:1'],
      ['ArrowUp', 'First shelf 1:1'],
      ['End', `Last shelf 1:${FOLDERS}`],
      ['ArrowDown', `Last shelf 1:${FOLDERS}`],
      ['ArrowRight', `Last shelf 1:${FOLDERS}`, 'expanded'],
      ['ArrowRight', 'Inner shelf 2:1'],
      ['ArrowRight', 'Inner shelf 2:1'],
      ['ArrowLeft', `Last shelf 1:${FOLDERS}`],
      ['ArrowLeft', `Last shelf 1:${FOLDERS}`, 'collapsed'],
      ['ArrowLeft', `Last shelf 1:${FOLDERS}`, 'collapsed'],
      ['Home', 'First shelf 1:1'],
    ];
    for (const [key, want, open] of steps) {
      await page.keyboard.press(key);
      await page.waitForFunction((w) => {
        const el = document.activeElement;
        const place = `${el.getAttribute('aria-level')}:${el.getAttribute('aria-posinset')}`;
        return el.getAttribute('role') === 'treeitem' && (w.includes(' ') ? `${el.getAttribute('aria-label')} ${place}` === w : place === w);
      }, want, { timeout: 3000 }).catch(async () => assert.fail(`${key}: focus on ${await focusedRow(page)}, wanted ${want}`));
      assert.ok(await page.evaluate(focusedInSight), `${key}: the focused row is in sight`);
      await expectDrawn(page, `after ${key}`);
      assert.equal(await tabStops(), 1, `${key}: one Tab stop`);
      if (open) {
        const expanded = await page.evaluate(() => document.activeElement.getAttribute('aria-expanded'));
        assert.equal(expanded, String(open === 'expanded'), key);
        assert.equal(await treeRow(page, ids['Inner shelf']).count(), open === 'expanded' ? 1 : 0, key);
      }
    }

    await shoot(page, 'sidebar-tree-focused', { language: 'en', theme: 'light' });

    // The focused row stays in the page while the sidebar is scrolled far from it, and the next key
    // brings it back into sight.
    await scrollTo(page, 1e9);
    await expectDrawn(page, 'scrolled away from the focused row', { atEnd: true });
    assert.equal(await focusedRow(page), 'First shelf 1:1');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction(() => document.activeElement.getAttribute('aria-posinset') === '2');
    assert.ok(await page.evaluate(focusedInSight), 'the next row is scrolled into sight');
    await expectDrawn(page, 'after stepping back into sight');

    // Enter opens the focused folder; the Tab stop is then the current folder, drawn wherever the
    // sidebar is, and Tab from outside comes back to it.
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await expectBreadcrumb(page, 'All Bookmarks / Last shelf');
    await waitForTitles(page, ['Inner shelf']);
    await scrollTo(page, 0);
    await sidebar(page).getByRole('button', { name: 'All Bookmarks' }).focus();
    await page.keyboard.press('Tab');
    assert.equal(await focusedRow(page), `Last shelf 1:${FOLDERS}`);
    assert.ok(await page.evaluate(focusedInSight), 'Tab brings the current folder into sight');
    // Space opens the focused folder as Enter does.
    await page.keyboard.press('Home');
    await page.keyboard.press(' ');
    await expectBreadcrumb(page, 'All Bookmarks / First shelf');
  });

  it('shows which row the arrows moved to after a click, in both languages and themes', async () => {
    const { spaceId, ids } = await seedLongTree();
    const { page } = await openAsReturningUser(spaceId);
    // The focused row as "level:place ring", its ring taken from the row's drawn box.
    const focusRing = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        if (el?.getAttribute('role') !== 'treeitem') return el?.tagName ?? null;
        const ring = getComputedStyle(el.firstElementChild).boxShadow !== 'none';
        return `${el.getAttribute('aria-level')}:${el.getAttribute('aria-posinset')} ${ring ? 'ring' : 'none'}`;
      });
    for (const look of LOOKS) {
      await setLook(page, look);
      await page.locator('[data-tag=kept]').waitFor();
      const at = `${look.language} ${look.theme}`;
      await treeRow(page, ids['First shelf']).click();
      assert.equal(await focusRing(), '1:1 none', `${at}: a click draws no ring`);
      for (const [key, want] of [
        ['ArrowDown', '1:2 ring'],
        ['ArrowDown', '1:3 ring'],
        ['ArrowUp', '1:2 ring'],
      ]) {
        await page.keyboard.press(key);
        assert.equal(await focusRing(), want, `${at}: ${key}`);
      }
      await shoot(page, 'sidebar-tree-focus', look);
      await treeRow(page, ids['First shelf']).click();
      assert.equal(await focusRing(), '1:1 none', `${at}: a click after the keys`);
    }
  });

  it('shows the end of the long tree at first load in both languages and themes', async () => {
    const { spaceId, ids } = await seedLongTree();
    const { page } = await openAsReturningUser(spaceId);
    for (const look of LOOKS) {
      await setLook(page, look);
      await page.getByRole('tree').waitFor();
      await page.locator('[data-tag=kept]').waitFor();
      await scrollTo(page, 1e9);
      await expectDrawn(page, `${look.language} ${look.theme}`, { atEnd: true });
      await treeRow(page, ids['Last shelf']).waitFor();
      assert.deepEqual(await page.evaluate(overflowing, 'aside *'), [], `${look.language} ${look.theme}`);
      await shoot(page, 'sidebar-tree-end', look);
    }
  });
});
