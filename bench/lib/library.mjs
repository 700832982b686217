// What the browser benchmarks share: the programs they run, large libraries written straight into a
// new database file (through the API they would take minutes), medians, and the memory of the tab.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO = fileURLToPath(new URL('../../', import.meta.url));

export const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);

/** A program of the release build when there is one, else of the debug build; `envName` picks another. */
export function tool(envName, relative) {
  if (process.env[envName]) return process.env[envName];
  for (const preset of ['release', 'debug']) {
    const path = join(REPO, 'build', preset, relative);
    if (existsSync(path)) return path;
  }
  throw new Error(`${relative} is not built; build the release or debug preset first`);
}

/** Points QV_HEADLESS_SERVER (which the harness starts) at the built server unless it is set. */
export function useBuiltServer() {
  process.env.QV_HEADLESS_SERVER ??= tool('QV_HEADLESS_SERVER', 'tests/tools/headless_server/quorvelline_headless_server');
  return process.env.QV_HEADLESS_SERVER;
}

const dbtool = () => tool('QV_DBTOOL', 'tests/tools/qv_dbtool');

export function sql(db, statement) {
  return execFileSync(dbtool(), ['sql', db, statement], { encoding: 'utf8', maxBuffer: 1 << 26 }).trim();
}

export const folderId = (expr) => `printf('00000000-0000-4000-8000-%012d', ${expr})`;
export const bookmarkId = (expr) => `printf('10000000-0000-4000-8000-%012d', ${expr})`;
const tagId = (expr) => `printf('20000000-0000-4000-8000-%012d', ${expr})`;
const time = (expr) => `strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01', '+' || (${expr}) || ' seconds')`;
const numbers = (n) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})`;

/** The literal id of folder or bookmark number i, as the statements above write it. */
export const folderIdOf = (i) => `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
export const bookmarkIdOf = (i) => `10000000-0000-4000-8000-${String(i).padStart(12, '0')}`;

/**
 * A new database file holding `folders` folders and `total` bookmarks in its default space.
 * `folderParent(i)` and `folderOrder(i)` are SQL over the folder number i; `parent(i)` and `order(i)`
 * over the bookmark number i. Every other bookmark is tagged (50 tags), a third has a description.
 * Answers the space id.
 */
export function fillLibrary(db, { folders, total, folderParent, folderOrder, parent, order }) {
  execFileSync(dbtool(), ['init', db], { stdio: 'ignore' });
  const space = sql(db, 'SELECT id FROM spaces WHERE is_default = 1').split('\t')[0];
  sql(
    db,
    `${numbers(folders)} INSERT INTO bookmarks (id, parent_id, title, is_folder, sort_order, created_at, updated_at, space_id)
     SELECT ${folderId('i')}, ${folderParent('i')}, 'Folder ' || i, 1, ${folderOrder('i')}, ${time('i')}, ${time('i')}, '${space}' FROM n`,
  );
  sql(
    db,
    `${numbers(total)} INSERT INTO bookmarks (id, parent_id, title, url, description, is_folder, sort_order, created_at, updated_at, space_id)
     SELECT ${bookmarkId('i')}, ${parent('i')}, 'Bookmark ' || i || ' about topic ' || (i % 97),
            'https://site' || (i % 500) || '.example.com/articles/' || i,
            CASE WHEN i % 3 = 0 THEN 'A short description of bookmark ' || i ELSE NULL END,
            0, ${order('i')}, ${time(`${folders} + i`)}, ${time(`${folders} + i`)}, '${space}' FROM n`,
  );
  sql(
    db,
    `${numbers(50)} INSERT INTO tags (id, name, color, created_at, space_id)
     SELECT ${tagId('i')}, 'tag-' || i, NULL, ${time('i')}, '${space}' FROM n`,
  );
  sql(
    db,
    `${numbers(total)} INSERT INTO bookmark_tags (bookmark_id, tag_id) SELECT ${bookmarkId('i')}, ${tagId('(i / 2) % 50')} FROM n WHERE i % 2 = 0`,
  );
  sql(db, 'ANALYZE');
  return space;
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
export const ms = (v) => `${v.toFixed(0)} ms`;
export const mb = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;

/**
 * Resident memory of the largest renderer process of the browsers this process started (the
 * tab's, with one page open), in bytes; other programs' browsers are not counted.
 */
export function rendererRss() {
  const parents = new Map();
  const cmd = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      cmd.set(Number(pid), readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
    } catch {
      // gone meanwhile
    }
  }
  const mine = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 20; p = parents.get(p) ?? 0, hops += 1) if (p === process.pid) return true;
    return false;
  };
  let largest = 0;
  for (const [pid, line] of cmd) {
    if (!line.includes('--type=renderer') || !mine(pid)) continue;
    try {
      const rss = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/);
      if (rss) largest = Math.max(largest, Number(rss[1]) * 1024);
    } catch {
      // gone meanwhile
    }
  }
  return largest;
}

/** The JavaScript heap the page uses and the nodes of its document, from the browser's own counters. */
export async function pageMemory(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  await cdp.detach();
  const get = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
  return { heap: get('JSHeapUsedSize'), nodes: get('Nodes') };
}

/**
 * Runs `action` (async) while Chromium traces the page, and answers the main-thread tasks of the
 * page's renderer that took 50 ms or more of wall time, each as { wall, cpu } in milliseconds: the
 * time the task held the thread, and the processor time it used. On a busy machine the thread waits
 * for a processor inside a task, so its wall time grows with the load; its processor time does not.
 * The browser's own pages (its toolbar's, say) run in other renderers, whose tasks are left out: the
 * page's renderer is the one that records a mark the page makes once `action` is done.
 */
export async function mainThreadTasks(page, action) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (d) => events.push(...d.value));
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { categories: 'toplevel,__metadata,blink.user_timing', transferMode: 'ReportEvents' });
  try {
    await action();
    await page.evaluate(() => performance.mark('qv-traced-page'));
  } finally {
    await cdp.send('Tracing.end');
    await complete;
    await cdp.detach();
  }
  const renderer = events.find((e) => e.name === 'qv-traced-page')?.pid;
  const mains = events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain' && e.pid === renderer);
  const onMain = (e) => mains.some((m) => m.pid === e.pid && m.tid === e.tid);
  return events
    .filter((e) => e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask' && e.dur >= 50_000 && onMain(e))
    .map((e) => ({ wall: e.dur / 1000, cpu: (e.tdur ?? e.dur) / 1000 }));
}

/** The tasks of `mainThreadTasks` per run, as "wall/cpu" figures. */
export const taskList = (runs) =>
  runs.map((tasks) => `[${tasks.map((t) => `${t.wall.toFixed(0)}/${t.cpu.toFixed(0)}`).join(', ')}]`).join(' ');

/** The median over runs of the longest task's wall time and of the largest processor time of a task. */
export const longestTask = (runs) => ({
  wall: median(runs.map((tasks) => Math.max(0, ...tasks.map((t) => t.wall)))),
  cpu: median(runs.map((tasks) => Math.max(0, ...tasks.map((t) => t.cpu)))),
});

/**
 * Follows the page's requests, its workers' included (which the browser's own "network idle" does
 * not count), and answers a function that waits until none has been on its way for `quiet` ms.
 */
export function followRequests(page) {
  let inFlight = 0;
  let lastChange = Date.now();
  const change = (by) => {
    inFlight += by;
    lastChange = Date.now();
  };
  page.on('request', () => change(1));
  page.on('requestfinished', () => change(-1));
  page.on('requestfailed', () => change(-1));
  return async function settled({ quiet = 500, timeout = 300_000 } = {}) {
    const limit = Date.now() + timeout;
    while (inFlight > 0 || Date.now() - lastChange < quiet) {
      if (Date.now() > limit) throw new Error(`${inFlight} requests still on their way`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  };
}
