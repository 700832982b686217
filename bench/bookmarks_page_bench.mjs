// Bookmarks page in Chromium on a large library: --size 100k (the default) is 100,000 bookmarks under
// 1,000 folders, --size 1m 1,000,000 under 10,000; one folder holds 10,000 (--large N: N), the others
// share the rest and a few lie at the top level; every other bookmark is tagged. Measures, in the
// page's own clock:
//   - the first load of the page until the sidebar shows its folders,
//   - opening the large folder from the sidebar until its first rows are painted,
//   - each switch of view mode until the new mode is painted, and how many rows are in the document,
//   - the tab's memory (its renderer's resident memory and the page's JavaScript heap),
//   - the tag list and the statistics: within the first load, and asked alone afterwards,
//   - the main-thread tasks over 50 ms while opening the folder (the longest, and all of them), as
//     the page observes them and as a trace has them, with the processor time each one used.
//
//   node bench/bookmarks_page_bench.mjs [--size 100k|1m] [--large N] [--runs N] [--data-dir DIR]
//
// With --data-dir the library is written there once and reused by later runs (and kept); each run
// of the bench serves a copy, so a newer server's changes to the file never reach an older one.
//
// The server is the release build's when there is one (build/release), else the debug build's;
// QV_HEADLESS_SERVER and QV_DBTOOL pick others. The machine's load average is printed with the
// figures: the machine may be shared.
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { completeOnboarding, launchBrowser, removeTemps, startServer, tempDir } from '../tests/browser/lib/harness.mjs';
import {
  bookmarkIdOf,
  fillLibrary,
  folderId,
  folderIdOf,
  followRequests,
  longestTask,
  mainThreadTasks,
  mb,
  median,
  ms,
  option,
  pageMemory,
  rendererRss,
  taskList,
  useBuiltServer,
} from './lib/library.mjs';

const SIZES = {
  '100k': { total: 100_000, folders: 1_000 },
  '1m': { total: 1_000_000, folders: 10_000 },
};
const size = option('--size') ?? '100k';
if (!SIZES[size]) throw new Error(`--size is one of ${Object.keys(SIZES).join(', ')}`);
const { total: TOTAL, folders: FOLDERS } = SIZES[size];
const LARGE = Number(option('--large') ?? 10_000);
// The bookmarks of each folder but the large one; what is left over lies at the top level.
const PER_FOLDER = Math.floor((TOTAL - LARGE) / (FOLDERS - 1));
const runs = Number(option('--runs')) || 5;
const server = useBuiltServer();

/** Folders 0..FOLDERS-1 at the top level; folder 0 holds LARGE bookmarks, the others PER_FOLDER each. */
function writeLibrary(db) {
  const inFolder = `(i - ${LARGE}) / ${PER_FOLDER} + 1`;
  return fillLibrary(db, {
    folders: FOLDERS,
    total: TOTAL,
    folderParent: () => 'NULL',
    folderOrder: (i) => i,
    parent: (i) => `CASE WHEN ${i} < ${LARGE} THEN ${folderId(0)} WHEN ${inFolder} < ${FOLDERS} THEN ${folderId(inFolder)} ELSE NULL END`,
    order: (i) => `CASE WHEN ${i} < ${LARGE} THEN ${i} WHEN ${inFolder} < ${FOLDERS} THEN (${i} - ${LARGE}) % ${PER_FOLDER} ELSE ${FOLDERS} + ${i} END`,
  });
}

// In the page: clicks `click`, then waits (bounded) until `item` is in the document (and the list
// shows `mode`, when given) and one frame has been painted. Returns the milliseconds taken.
async function timed(page, click, item, mode = null) {
  return page.evaluate(
    async ([clickSelector, itemSelector, wantMode]) => {
      const ready = () =>
        document.querySelector(itemSelector) !== null &&
        (wantMode === null || document.querySelector('[data-testid=bookmark-list]')?.dataset.mode === wantMode);
      const start = performance.now();
      document.querySelector(clickSelector).click();
      const limit = start + 60_000;
      while (!ready()) {
        if (performance.now() > limit) throw new Error('timed out');
        await new Promise((r) => requestAnimationFrame(r));
      }
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      window.__timedEpoch = performance.timeOrigin + start;
      return performance.now() - start;
    },
    [click, item, mode],
  );
}

const LARGE_FOLDER = folderIdOf(0);
const FIRST_OF_LARGE = bookmarkIdOf(0);

/**
 * The API reads of a page as they finish (its worker's included), each with its path, when it
 * started (milliseconds since the epoch) and how long it took from its start to its last byte.
 */
function recordReads(page) {
  const reads = [];
  page.on('requestfinished', (request) => {
    const path = new URL(request.url()).pathname;
    if (!path.startsWith('/api/')) return;
    const timing = request.timing();
    reads.push({ path, request, started: timing.startTime, took: timing.responseEnd });
  });
  return reads;
}

async function askAlone(running, path, spaceId) {
  const times = [];
  for (let i = 0; i < 3; i += 1) {
    const started = performance.now();
    const res = await fetch(running.url(`/api${path}?space_id=${spaceId}`), { headers: { 'X-API-Token': running.token } });
    await res.arrayBuffer();
    times.push(performance.now() - started);
  }
  return median(times);
}

async function main() {
  const libraryDir = option('--data-dir') ?? (await tempDir('qv-page-bench-lib-'));
  const library = join(libraryDir, 'quorvelline.db');
  if (!existsSync(library)) {
    mkdirSync(libraryDir, { recursive: true });
    const started = performance.now();
    writeLibrary(library);
    console.log(`library: ${TOTAL} bookmarks, ${FOLDERS} folders (one of ${LARGE}) written in ${ms(performance.now() - started)}`);
  }
  const dataDir = await tempDir('qv-page-bench-');
  copyFileSync(library, join(dataDir, 'quorvelline.db'));

  const load = loadavg()[0];
  const running = await startServer({ dataDir });
  const browser = await launchBrowser();
  const results = {
    load: [],
    open: [],
    answer: [],
    settle: [],
    longTasks: [],
    traced: [],
    switch: {},
    rows: {},
    tags: [],
    stats: [],
    rss: [],
    heap: [],
  };
  let spaceId = null;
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
      const reads = recordReads(page);
      const settled = followRequests(page);

      const loadStart = Date.now();
      await page.goto(running.url('/'));
      await page.locator(`[data-folder-id="${LARGE_FOLDER}"]`).waitFor({ timeout: 300_000 });
      results.load.push(Date.now() - loadStart);
      await settled();
      const took = (path) => reads.filter((r) => r.path === path).map((r) => r.took);
      results.tags.push(...took('/api/bookmarks/tags'));
      results.stats.push(...took('/api/bookmarks/stats'));
      for (const r of reads.filter((r) => r.path === '/api/bookmarks/tree')) {
        const sizes = await r.request.sizes().catch(() => null);
        if (sizes) results.treeBytes = Math.max(results.treeBytes ?? 0, sizes.responseBodySize);
      }
      spaceId ??= await page.evaluate(() => JSON.parse(localStorage.getItem('quorvelline-space')).state.currentSpaceId);
      await page.evaluate(() => (window.__longTasks = []));

      let settle = 0;
      const tasks = await mainThreadTasks(page, async () => {
        results.open.push(
          await timed(page, `[data-folder-id="${LARGE_FOLDER}"]`, `[data-testid=bookmark-item][data-id="${FIRST_OF_LARGE}"]`),
        );
        // Whatever else the page reads after the list, until the network is quiet.
        const settleStart = Date.now();
        await settled();
        settle = Date.now() - settleStart;
      });
      results.traced.push(tasks);
      // How much of that was the answer of the folder's children on its way.
      const clicked = await page.evaluate(() => window.__timedEpoch);
      const children = reads.filter((r) => r.path === `/api/folders/${LARGE_FOLDER}/children`).at(-1);
      results.answer.push(children ? [children.started - clicked, children.took] : [NaN, NaN]);
      results.settle.push(settle);
      results.longTasks.push(await page.evaluate(() => window.__longTasks.slice()));

      const modes = [
        ['网格视图', 'grid'],
        ['紧凑视图', 'compact'],
        ['详细视图', 'detail'],
        ['列表视图', 'list'],
      ];
      for (const [tooltip, mode] of modes) {
        const took = await timed(page, `[title="${tooltip}"]`, '[data-testid=bookmark-item]', mode);
        (results.switch[mode] ??= []).push(took);
        results.rows[mode] = Math.max(results.rows[mode] ?? 0, await page.locator('[data-testid=bookmark-item]').count());
      }
      results.rss.push(rendererRss());
      results.heap.push((await pageMemory(page)).heap);
      await page.close();
    }
    results.tagsAlone = await askAlone(running, '/bookmarks/tags', spaceId);
    results.statsAlone = await askAlone(running, '/bookmarks/stats', spaceId);
  } finally {
    await browser.close();
    await running.stop();
    await removeTemps();
  }

  const longest = results.longTasks.map((tasks) => (tasks.length ? Math.max(...tasks) : 0));
  const targetLoad = size === '1m' ? 3000 : 1500;
  console.log(`server: ${server}`);
  console.log(`library: ${TOTAL} bookmarks, ${FOLDERS} folders; runs: ${runs} (medians); load average at the start: ${load.toFixed(1)}, at the end: ${loadavg()[0].toFixed(1)}`);
  console.log(`first load of the page until the sidebar shows its folders: ${ms(median(results.load))} (target <= ${targetLoad} ms)`);
  console.log(`  the sidebar's tree answer: ${mb(results.treeBytes)}`);
  console.log(`  tags within the first load ${ms(median(results.tags))}, alone ${ms(results.tagsAlone)}; statistics within the first load ${ms(median(results.stats))}, alone ${ms(results.statsAlone)}`);
  console.log(`open the ${LARGE}-row folder until its first rows are painted: ${ms(median(results.open))} (target <= 1000 ms)`);
  console.log(`  of which: click to request ${ms(median(results.answer.map((a) => a[0])))}, the children's answer (request to last byte, ${LARGE} rows) ${ms(median(results.answer.map((a) => a[1])))}, the rest reading and drawing`);
  console.log(`  the sidebar's reads settle ${ms(median(results.settle))} later; longest main-thread task while opening: ${ms(median(longest))}`);
  console.log(`  main-thread tasks over 50 ms while opening, per run: ${results.longTasks.map((tasks) => `[${tasks.map((d) => d.toFixed(0)).join(', ')}]`).join(' ')}`);
  const traced = longestTask(results.traced);
  console.log(`  traced, the longest task: ${ms(traced.wall)} wall, and the most processor time of one task: ${ms(traced.cpu)} (target <= 200 ms)`);
  console.log(`  traced tasks over 50 ms, wall/processor ms, per run: ${taskList(results.traced)}`);
  for (const [mode, values] of Object.entries(results.switch)) {
    console.log(`switch to ${mode}: ${ms(median(values))} (target <= 200 ms), rows in the document: ${results.rows[mode]}`);
  }
  console.log(`the tab's memory after opening the folder and switching views: renderer ${mb(median(results.rss))} resident, JavaScript heap ${mb(median(results.heap))}`);
}

await main();
