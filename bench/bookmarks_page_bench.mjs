// Bookmarks page in Chromium on a large library: 100,000 bookmarks under 1,000 folders, one folder
// holding 10,000. Measures, in the page's own clock:
//   - opening the large folder from the sidebar until its first rows are painted,
//   - each switch of view mode until the new mode is painted,
//   - how many rows are in the document,
//   - the first load of the page, and the main-thread tasks over 50 ms while opening the folder.
//
//   node bench/bookmarks_page_bench.mjs [--runs N] [--data-dir DIR]
//
// With --data-dir the library is written there once and reused by later runs (and kept).
//
// The server is the release build's when there is one (build/release), else the debug build's;
// QV_HEADLESS_SERVER and QV_DBTOOL pick others. The library is written straight into a new
// database file with qv_dbtool before the server opens it (through the API it would take minutes).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';
import { completeOnboarding, launchBrowser, removeTemps, startServer, tempDir } from '../tests/browser/lib/harness.mjs';

const REPO = fileURLToPath(new URL('../', import.meta.url));
const FOLDERS = 1000;
const LARGE = 10_000;
const TOTAL = 100_000;
const TAGS = 50;
const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const runs = Number(option('--runs')) || 5;

function tool(envName, relative) {
  if (process.env[envName]) return process.env[envName];
  for (const preset of ['release', 'debug']) {
    const path = join(REPO, 'build', preset, relative);
    if (existsSync(path)) return path;
  }
  throw new Error(`${relative} is not built; build the release or debug preset first`);
}

const dbtool = tool('QV_DBTOOL', 'tests/tools/qv_dbtool');
process.env.QV_HEADLESS_SERVER ??= tool('QV_HEADLESS_SERVER', 'tests/tools/headless_server/quorvelline_headless_server');

function sql(db, statement) {
  return execFileSync(dbtool, ['sql', db, statement], { encoding: 'utf8', maxBuffer: 1 << 26 }).trim();
}

const folderId = (expr) => `printf('00000000-0000-4000-8000-%012d', ${expr})`;
const bookmarkId = (expr) => `printf('10000000-0000-4000-8000-%012d', ${expr})`;
const tagId = (expr) => `printf('20000000-0000-4000-8000-%012d', ${expr})`;
const time = (expr) => `strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01', '+' || (${expr}) || ' seconds')`;

/** Folders 0..999 at the top level; folder 0 holds 10,000 bookmarks, the others 90 each, the rest on top. */
function fillLibrary(db) {
  execFileSync(dbtool, ['init', db], { stdio: 'ignore' });
  const space = sql(db, 'SELECT id FROM spaces WHERE is_default = 1').split('\t')[0];
  const count = (n) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})`;
  sql(
    db,
    `${count(FOLDERS)} INSERT INTO bookmarks (id, parent_id, title, is_folder, sort_order, created_at, updated_at, space_id)
     SELECT ${folderId('i')}, NULL, 'Folder ' || i, 1, i, ${time('i')}, ${time('i')}, '${space}' FROM n`,
  );
  // Bookmark i: the first 10,000 in folder 0, then 90 per folder, the remainder at the top level.
  const parent = `CASE WHEN i < ${LARGE} THEN ${folderId(0)}
                       WHEN (i - ${LARGE}) / 90 + 1 < ${FOLDERS} THEN ${folderId(`(i - ${LARGE}) / 90 + 1`)}
                       ELSE NULL END`;
  const order = `CASE WHEN i < ${LARGE} THEN i WHEN (i - ${LARGE}) / 90 + 1 < ${FOLDERS} THEN (i - ${LARGE}) % 90
                      ELSE ${FOLDERS} + i END`;
  sql(
    db,
    `${count(TOTAL)} INSERT INTO bookmarks (id, parent_id, title, url, description, is_folder, sort_order, created_at, updated_at, space_id)
     SELECT ${bookmarkId('i')}, ${parent}, 'Bookmark ' || i || ' about topic ' || (i % 97),
            'https://site' || (i % 500) || '.example.com/articles/' || i,
            CASE WHEN i % 3 = 0 THEN 'A short description of bookmark ' || i ELSE NULL END,
            0, ${order}, ${time(`${FOLDERS} + i`)}, ${time(`${FOLDERS} + i`)}, '${space}' FROM n`,
  );
  sql(
    db,
    `${count(TAGS)} INSERT INTO tags (id, name, color, created_at, space_id)
     SELECT ${tagId('i')}, 'tag-' || i, NULL, ${time('i')}, '${space}' FROM n`,
  );
  sql(
    db,
    `${count(TOTAL)} INSERT INTO bookmark_tags (bookmark_id, tag_id) SELECT ${bookmarkId('i')}, ${tagId(`i % ${TAGS}`)} FROM n`,
  );
  sql(db, 'ANALYZE');
  return space;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (v) => `${v.toFixed(0)} ms`;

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
      window.__timedStart = start;
      return performance.now() - start;
    },
    [click, item, mode],
  );
}

const LARGE_FOLDER = '00000000-0000-4000-8000-000000000000';
const FIRST_OF_LARGE = '10000000-0000-4000-8000-000000000000';

async function main() {
  const dataDir = option('--data-dir') ?? (await tempDir('qv-page-bench-'));
  if (!existsSync(join(dataDir, 'quorvelline.db'))) {
    mkdirSync(dataDir, { recursive: true });
    const started = performance.now();
    fillLibrary(join(dataDir, 'quorvelline.db'));
    console.log(`library: ${TOTAL} bookmarks, ${FOLDERS} folders (one of ${LARGE}) written in ${ms(performance.now() - started)}`);
  }

  const server = await startServer({ dataDir });
  const browser = await launchBrowser();
  const results = { load: [], open: [], answer: [], tree: [], longTasks: [], switch: {}, rows: {} };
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
      let treeBytes = 0;
      page.on('requestfinished', async (request) => {
        if (new URL(request.url()).pathname !== '/api/bookmarks/tree') return;
        const sizes = await request.sizes().catch(() => null);
        if (sizes) treeBytes = Math.max(treeBytes, sizes.responseBodySize);
      });

      const loadStart = Date.now();
      await page.goto(server.url('/'));
      await page.locator(`[data-folder-id="${LARGE_FOLDER}"]`).waitFor({ timeout: 120_000 });
      results.load.push(Date.now() - loadStart);
      // The first load's tree may still be on its way; opening the folder is timed from a quiet page.
      await page.waitForLoadState('networkidle');
      await page.evaluate(() => (window.__longTasks = []));

      results.open.push(
        await timed(page, `[data-folder-id="${LARGE_FOLDER}"]`, `[data-testid=bookmark-item][data-id="${FIRST_OF_LARGE}"]`),
      );
      // How much of that was the answer of the folder's children on its way.
      results.answer.push(
        await page.evaluate((folder) => {
          const entry = performance
            .getEntriesByType('resource')
            .filter((e) => e.name.includes(`/api/folders/${folder}/children`))
            .at(-1);
          return entry ? [entry.startTime - window.__timedStart, entry.responseEnd - entry.startTime] : [NaN, NaN];
        }, LARGE_FOLDER),
      );
      // Whatever else the page reads after the list, until the network is quiet.
      const treeStart = Date.now();
      await page.waitForLoadState('networkidle');
      results.tree.push(Date.now() - treeStart);
      results.longTasks.push(await page.evaluate(() => window.__longTasks.slice()));
      results.treeBytes = treeBytes;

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
      await page.close();
    }
  } finally {
    await browser.close();
    await server.stop();
    await removeTemps();
  }

  const longest = results.longTasks.map((tasks) => (tasks.length ? Math.max(...tasks) : 0));
  console.log(`runs: ${runs} (medians; Chromium ${process.env.QV_HEADLESS_SERVER.includes('/release/') ? 'against the release server' : 'against the debug server'})`);
  console.log(`first load of the page until the folder tree shows: ${ms(median(results.load))}`);
  console.log(`open the ${LARGE}-row folder until its first rows are painted: ${ms(median(results.open))} (target <= 1000 ms)`);
  console.log(`  of which: click to request ${ms(median(results.answer.map((a) => a[0])))}, the children's answer (request to last byte, ${LARGE} rows) ${ms(median(results.answer.map((a) => a[1])))}, the rest reading and drawing`);
  console.log(`  the sidebar's reads settle ${ms(median(results.tree))} later; the tree answer of the first load: ${(results.treeBytes / 1e6).toFixed(1)} MB`);
  console.log(`  longest main-thread task while opening: ${ms(median(longest))}`);
  for (const [mode, values] of Object.entries(results.switch)) {
    console.log(`switch to ${mode}: ${ms(median(values))} (target <= 200 ms), rows in the document: ${results.rows[mode]}`);
  }
}

await main();
