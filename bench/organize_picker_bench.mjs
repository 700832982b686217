// The AI organise page's picker in Chromium on a space of 20,000 bookmarks: 100 folders at the top
// level, each holding 150 bookmarks and two subfolders of 25. Measures, in the page's own clock:
//   - opening the page until the picker's first rows are painted, and until the rows in view are
//     all drawn (none still waiting for its folder),
//   - ticks until the footer shows the new count and a frame is painted: a bookmark, a folder whose
//     subfolders are not read yet, the same folder unticked, a folder at the end of the list,
//   - Select All, and how many rows are in the document.
//
//   node bench/organize_picker_bench.mjs [--runs N] [--data-dir DIR]
//
// The server is the release build's when there is one (build/release), else the debug build's;
// QV_HEADLESS_SERVER and QV_DBTOOL pick others.
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { completeOnboarding, launchBrowser, removeTemps, startServer, tempDir } from '../tests/browser/lib/harness.mjs';
import { baseDesktopAnswers, installScriptedDesktop } from '../tests/browser/lib/fake-desktop.mjs';
import { bookmarkIdOf, fillLibrary, folderId, folderIdOf, median, ms, option, pageMemory, useBuiltServer } from './lib/library.mjs';

const TOP = 100;
const TOTAL = 20_000;
const PER_TOP = TOTAL / TOP; // 150 directly, 25 in each of two subfolders
const runs = Number(option('--runs')) || 5;
const server = useBuiltServer();

function writeLibrary(db) {
  const k = (i) => `(${i}) / ${PER_TOP}`;
  const j = (i) => `(${i}) % ${PER_TOP}`;
  return fillLibrary(db, {
    folders: TOP * 3,
    total: TOTAL,
    folderParent: (i) => `CASE WHEN ${i} < ${TOP} THEN NULL ELSE ${folderId(`(${i} - ${TOP}) / 2`)} END`,
    folderOrder: (i) => `CASE WHEN ${i} < ${TOP} THEN ${i} ELSE (${i} - ${TOP}) % 2 END`,
    parent: (i) =>
      `CASE WHEN ${j(i)} < 150 THEN ${folderId(k(i))} WHEN ${j(i)} < 175 THEN ${folderId(`${TOP} + 2 * ${k(i)}`)} ELSE ${folderId(`${TOP} + 1 + 2 * ${k(i)}`)} END`,
    order: (i) => `CASE WHEN ${j(i)} < 150 THEN 2 + ${j(i)} WHEN ${j(i)} < 175 THEN ${j(i)} - 150 ELSE ${j(i)} - 175 END`,
  });
}

// In the page: clicks `click`, then waits (bounded)
// until the footer's text changes and one frame has been painted. Returns the milliseconds taken.
async function tickTimed(page, click) {
  return page.evaluate(async (selector) => {
    const footer = () => document.querySelector('[data-testid=picker-footer]').textContent;
    const before = footer();
    // "text=X" is the button reading X.
    const target = selector.startsWith('text=')
      ? [...document.querySelectorAll('button')].find((b) => b.textContent === selector.slice(5))
      : document.querySelector(selector);
    const start = performance.now();
    target.click();
    const limit = start + 60_000;
    while (footer() === before) {
      if (performance.now() > limit) throw new Error(`the footer stayed "${before}"`);
      await new Promise((r) => requestAnimationFrame(r));
    }
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    return performance.now() - start;
  }, click);
}

const checkbox = (id) => `[data-testid=picker-row][data-node-id="${id}"] [role=checkbox]`;

async function main() {
  const libraryDir = option('--data-dir') ?? (await tempDir('qv-picker-bench-lib-'));
  const library = join(libraryDir, 'quorvelline.db');
  if (!existsSync(library)) {
    mkdirSync(libraryDir, { recursive: true });
    writeLibrary(library);
  }
  const dataDir = await tempDir('qv-picker-bench-');
  copyFileSync(library, join(dataDir, 'quorvelline.db'));

  const load = loadavg()[0];
  const running = await startServer({ dataDir });
  const browser = await launchBrowser();
  const results = { shown: [], settled: [], bookmark: [], folder: [], untick: [], last: [], all: [], rows: 0, heap: [] };
  try {
    for (let run = 0; run < runs; run += 1) {
      const page = await browser.newPage();
      await page.addInitScript(completeOnboarding);
      // When the first rows are painted, and when no row in the document waits for its folder.
      await page.addInitScript(() => {
        const watch = () => {
          const rows = document.querySelector('[data-testid=picker-row]');
          if (rows && window.__shown === undefined) window.__shown = performance.now();
          if (rows && !document.querySelector('[data-testid=picker-pending]')) {
            window.__settled = performance.now();
            return;
          }
          requestAnimationFrame(watch);
        };
        requestAnimationFrame(watch);
      });
      await installScriptedDesktop(page, baseDesktopAnswers(running, {}));
      await page.goto(running.url('/ai/organize'));
      await page.waitForFunction(() => window.__settled !== undefined, null, { timeout: 120_000 });
      results.shown.push(await page.evaluate(() => window.__shown));
      results.settled.push(await page.evaluate(() => window.__settled));
      results.rows = Math.max(results.rows, await page.locator('[data-testid=picker-row]').count());

      results.bookmark.push(await tickTimed(page, checkbox(bookmarkIdOf(0))));
      results.folder.push(await tickTimed(page, checkbox(folderIdOf(0))));
      results.untick.push(await tickTimed(page, checkbox(folderIdOf(0))));
      // The last top-level folder: scrolled to, then ticked once its rows are drawn.
      await page.evaluate(() => {
        const box = document.querySelector('[data-testid=organize-picker]');
        box.scrollTop = box.scrollHeight;
      });
      const last = folderIdOf(TOP - 1);
      await page.locator(checkbox(last)).waitFor({ timeout: 60_000 });
      await page.waitForFunction(() => !document.querySelector('[data-testid=picker-pending]'), null, { timeout: 60_000 });
      results.last.push(await tickTimed(page, checkbox(last)));
      results.all.push(await tickTimed(page, 'text=Select All'));
      results.heap.push((await pageMemory(page)).heap);
      await page.close();
    }
  } finally {
    await browser.close();
    await running.stop();
    await removeTemps();
  }

  console.log(`server: ${server}`);
  console.log(`space: ${TOTAL} bookmarks in ${TOP * 3} folders; runs: ${runs} (medians); load average at the start: ${load.toFixed(1)}, at the end: ${loadavg()[0].toFixed(1)}`);
  console.log(`open the page until the picker's first rows are painted: ${ms(median(results.shown))} (target <= 1000 ms); until every drawn row is read: ${ms(median(results.settled))}`);
  console.log(`rows in the document: ${results.rows}; JavaScript heap after the ticks: ${(median(results.heap) / 1e6).toFixed(1)} MB`);
  console.log(`tick a bookmark: ${ms(median(results.bookmark))} (target <= 100 ms)`);
  console.log(`tick a folder of 200 whose subfolders are not read yet: ${ms(median(results.folder))}; untick it: ${ms(median(results.untick))}`);
  console.log(`tick the last folder of the list: ${ms(median(results.last))}`);
  console.log(`select all: ${ms(median(results.all))}`);
}

await main();
