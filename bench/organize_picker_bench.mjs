// The AI organise page's picker in Chromium on a space of 20,000 bookmarks (--size 100k: 100,000;
// --size 1m: 1,000,000): 100 folders at the top level, each holding three quarters of its share of
// bookmarks (150; 750; 7,500) and two subfolders of an eighth each (25; 125; 1,250). Measures, in
// the page's own clock:
//   - loading the page at its address until the picker's first rows are painted, and until the rows
//     in view are all drawn (none still waiting for its folder); going there from the AI page (its
//     organise card clicked, the page's script already loaded) until the rows in view are all drawn,
//   - ticks until the footer shows the new count and a frame is painted: a bookmark, a folder whose
//     subfolders are not read yet, the same folder unticked, a folder in the middle of the list,
//   - Select All, and how many rows are in the document,
//   - the main-thread tasks over 50 ms while the page loads and while Select All runs, as the page
//     observes them and as a trace has them, with the processor time each task used.
//
//   node bench/organize_picker_bench.mjs [--size 20k|100k|1m] [--runs N] [--data-dir DIR]
//
// The server is the release build's when there is one (build/release), else the debug build's;
// QV_HEADLESS_SERVER and QV_DBTOOL pick others.
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { completeOnboarding, launchBrowser, removeTemps, startServer, tempDir } from '../tests/browser/lib/harness.mjs';
import { baseDesktopAnswers, installScriptedDesktop } from '../tests/browser/lib/fake-desktop.mjs';
import {
  bookmarkIdOf,
  fillLibrary,
  folderId,
  folderIdOf,
  longestTask,
  mainThreadTasks,
  median,
  ms,
  option,
  pageMemory,
  taskList,
  useBuiltServer,
} from './lib/library.mjs';

const SIZES = { '20k': 20_000, '100k': 100_000, '1m': 1_000_000 };
const size = option('--size') ?? '20k';
if (!SIZES[size]) throw new Error(`--size is one of ${Object.keys(SIZES).join(', ')}`);
const TOP = 100;
const TOTAL = SIZES[size];
const PER_TOP = TOTAL / TOP;
const DIRECT = (PER_TOP * 3) / 4; // directly in a top folder; the rest in its two subfolders
const SUB = PER_TOP / 8;
const runs = Number(option('--runs')) || 5;
const server = useBuiltServer();

function writeLibrary(db) {
  const k = (i) => `((${i}) / ${PER_TOP})`;
  const j = (i) => `((${i}) % ${PER_TOP})`;
  return fillLibrary(db, {
    folders: TOP * 3,
    total: TOTAL,
    folderParent: (i) => `CASE WHEN ${i} < ${TOP} THEN NULL ELSE ${folderId(`(${i} - ${TOP}) / 2`)} END`,
    folderOrder: (i) => `CASE WHEN ${i} < ${TOP} THEN ${i} ELSE (${i} - ${TOP}) % 2 END`,
    parent: (i) =>
      `CASE WHEN ${j(i)} < ${DIRECT} THEN ${folderId(k(i))} WHEN ${j(i)} < ${DIRECT + SUB} THEN ${folderId(`${TOP} + 2 * ${k(i)}`)} ELSE ${folderId(`${TOP} + 1 + 2 * ${k(i)}`)} END`,
    order: (i) =>
      `CASE WHEN ${j(i)} < ${DIRECT} THEN 2 + ${j(i)} WHEN ${j(i)} < ${DIRECT + SUB} THEN ${j(i)} - ${DIRECT} ELSE ${j(i)} - ${DIRECT + SUB} END`,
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
  const results = {
    shown: [],
    settled: [],
    inApp: [],
    bookmark: [],
    folder: [],
    untick: [],
    last: [],
    all: [],
    rows: 0,
    heap: [],
    loadTasks: [],
    loadTraced: [],
    allTasks: [],
    allTraced: [],
  };
  try {
    for (let run = 0; run < runs; run += 1) {
      const page = await browser.newPage();
      await page.addInitScript(completeOnboarding);
      await page.addInitScript(() => {
        window.__longTasks = [];
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
        }).observe({ type: 'longtask', buffered: true });
      });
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
      results.loadTraced.push(
        await mainThreadTasks(page, async () => {
          await page.goto(running.url('/ai/organize'));
          await page.waitForFunction(() => window.__settled !== undefined, null, { timeout: 120_000 });
        }),
      );
      results.shown.push(await page.evaluate(() => window.__shown));
      results.settled.push(await page.evaluate(() => window.__settled));
      results.rows = Math.max(results.rows, await page.locator('[data-testid=picker-row]').count());
      results.loadTasks.push(await page.evaluate(() => window.__longTasks.splice(0)));

      // From the AI page, its organise card clicked (its scripts are loaded, the picker's reads are not).
      const fromAi = await browser.newPage();
      await fromAi.addInitScript(completeOnboarding);
      await installScriptedDesktop(fromAi, baseDesktopAnswers(running, {}));
      await fromAi.bringToFront();
      await fromAi.goto(running.url('/ai'));
      await fromAi.locator('[data-card=organize]').waitFor({ timeout: 30_000 });
      await fromAi.waitForLoadState('networkidle');
      results.inApp.push(
        await fromAi.evaluate(async () => {
          const start = performance.now();
          document.querySelector('[data-card=organize]').click();
          const limit = start + 30_000;
          while (!document.querySelector('[data-testid=picker-row]') || document.querySelector('[data-testid=picker-pending]')) {
            if (performance.now() > limit) {
              const rows = document.querySelectorAll('[data-testid=picker-row]').length;
              const pending = document.querySelectorAll('[data-testid=picker-pending]').length;
              throw new Error(`the picker did not show: ${location.pathname}, ${rows} rows, ${pending} pending`);
            }
            await new Promise((r) => setTimeout(r, 5));
          }
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
          return performance.now() - start;
        }),
      );
      await fromAi.close();

      // The first bookmark of the first subfolder, near the top of the list.
      results.bookmark.push(await tickTimed(page, checkbox(bookmarkIdOf(DIRECT))));
      results.folder.push(await tickTimed(page, checkbox(folderIdOf(0))));
      results.untick.push(await tickTimed(page, checkbox(folderIdOf(0))));
      // A folder in the middle of the list: scrolled to, then ticked once its rows are drawn.
      await page.evaluate(() => {
        const box = document.querySelector('[data-testid=organize-picker]');
        box.scrollTop = box.scrollHeight / 2;
      });
      await page.waitForTimeout(200);
      await page.waitForFunction(() => !document.querySelector('[data-testid=picker-pending]'), null, { timeout: 60_000 });
      const middle = await page.evaluate(() => {
        const box = document.querySelector('[data-testid=organize-picker]').getBoundingClientRect();
        const rows = [...document.querySelectorAll('[data-testid=picker-row]')].filter((r) => r.querySelector('button[aria-expanded]'));
        return rows.find((r) => r.getBoundingClientRect().top >= box.top)?.dataset.nodeId;
      });
      results.last.push(await tickTimed(page, checkbox(middle)));
      await page.evaluate(() => window.__longTasks.splice(0));
      results.allTraced.push(
        await mainThreadTasks(page, async () => {
          results.all.push(await tickTimed(page, 'text=Select All'));
          // Whatever the page still does after the footer changed.
          await page.waitForTimeout(500);
        }),
      );
      results.allTasks.push(await page.evaluate(() => window.__longTasks.splice(0)));
      results.heap.push((await pageMemory(page)).heap);
      await page.close();
    }
  } finally {
    await browser.close();
    await running.stop();
    await removeTemps();
  }

  console.log(`server: ${server}`);
  const tasks = (runsOf) => runsOf.map((t) => `[${t.map((d) => d.toFixed(0)).join(', ')}]`).join(' ');
  const longest = (runsOf) => ms(median(runsOf.map((t) => (t.length ? Math.max(...t) : 0))));
  console.log(`space: ${TOTAL} bookmarks in ${TOP * 3} folders; runs: ${runs} (medians); load average at the start: ${load.toFixed(1)}, at the end: ${loadavg()[0].toFixed(1)}`);
  console.log(`open the picker from the AI page until every drawn row is read: ${ms(median(results.inApp))} (target <= 1000 ms)`);
  console.log(`load the page at /ai/organize until the picker's first rows are painted: ${ms(median(results.shown))}; until every drawn row is read: ${ms(median(results.settled))}`);
  console.log(`rows in the document: ${results.rows}; JavaScript heap after the ticks: ${(median(results.heap) / 1e6).toFixed(1)} MB`);
  console.log(`tick a bookmark: ${ms(median(results.bookmark))} (target <= 100 ms)`);
  console.log(`tick a folder of ${PER_TOP} whose subfolders are not read yet: ${ms(median(results.folder))}; untick it: ${ms(median(results.untick))}`);
  console.log(`tick a folder in the middle of the list: ${ms(median(results.last))}`);
  console.log(`select all: ${ms(median(results.all))}`);
  console.log(`longest main-thread task while the page loads: ${longest(results.loadTasks)}; tasks over 50 ms per run: ${tasks(results.loadTasks)}`);
  const loadTraced = longestTask(results.loadTraced);
  console.log(`  traced, the longest task while the page loads: ${ms(loadTraced.wall)} wall, the most processor time of one task: ${ms(loadTraced.cpu)} (target <= 200 ms); per run (wall/processor ms): ${taskList(results.loadTraced)}`);
  console.log(`longest main-thread task of select all: ${longest(results.allTasks)}; tasks over 50 ms per run: ${tasks(results.allTasks)}`);
  const traced = longestTask(results.allTraced);
  console.log(`  traced, the longest task of select all: ${ms(traced.wall)} wall, the most processor time of one task: ${ms(traced.cpu)}; per run (wall/processor ms): ${taskList(results.allTraced)}`);
}

await main();
