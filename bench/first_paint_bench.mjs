// First paint of the web UI in Chromium on an empty library: how long after the navigation starts
// the page's first API request leaves (everything before it is fetching and evaluating scripts),
// when the bookmarks page shows its empty list, and how many bytes of script the page fetched by
// then. Each run is a new browser context, so nothing comes from a cache.
//
//   node bench/first_paint_bench.mjs [--runs N]
//
// The server is the release build's when there is one (build/release), else the debug build's;
// QV_HEADLESS_SERVER picks another (for instance an older build, to compare).
import { existsSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { completeOnboarding, launchBrowser, removeTemps, startServer } from '../tests/browser/lib/harness.mjs';

const REPO = fileURLToPath(new URL('../', import.meta.url));
const option = (name) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : undefined);
const runs = Number(option('--runs')) || 15;

if (!process.env.QV_HEADLESS_SERVER) {
  const built = ['release', 'debug']
    .map((preset) => join(REPO, 'build', preset, 'tests/tools/headless_server/quorvelline_headless_server'))
    .find((path) => existsSync(path));
  if (!built) throw new Error('the headless server is not built; build the release or debug preset first');
  process.env.QV_HEADLESS_SERVER = built;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

async function main() {
  const server = await startServer();
  const results = { firstRequest: [], listShown: [], scriptBytes: [], scripts: [] };
  const load = loadavg()[0];
  try {
    for (let run = 0; run < runs; run += 1) {
      const context = await launchBrowser();
      const page = context.pages()[0];
      await page.addInitScript(completeOnboarding);
      await page.goto(server.url('/'));
      // The empty top level of the default space: the page has read and drawn its first list.
      await page.getByText('This folder is empty').waitFor({ timeout: 30_000 });
      const shown = await page.evaluate(() => performance.now());
      const timing = await page.evaluate(() =>
        performance.getEntriesByType('resource').map((e) => ({ name: e.name, start: e.startTime, size: e.encodedBodySize })),
      );
      const api = timing.filter((e) => new URL(e.name).pathname.startsWith('/api/'));
      const scripts = timing.filter((e) => e.name.endsWith('.js'));
      results.firstRequest.push(Math.min(...api.map((e) => e.start)));
      results.listShown.push(shown);
      results.scriptBytes.push(scripts.reduce((n, e) => n + e.size, 0));
      results.scripts.push(scripts.length);
      await context.close();
    }
  } finally {
    await server.stop();
    await removeTemps();
  }

  const ms = (v) => `${v.toFixed(0)} ms`;
  console.log(`server: ${process.env.QV_HEADLESS_SERVER}`);
  console.log(`runs: ${runs} (medians), load average at the start: ${load.toFixed(1)}`);
  console.log(`first API request leaves after the navigation started: ${ms(median(results.firstRequest))} (target <= 300 ms)`);
  console.log(`the empty list is shown: ${ms(median(results.listShown))}`);
  console.log(`scripts fetched by then: ${median(results.scripts)} files, ${(median(results.scriptBytes) / 1024).toFixed(0)} KB`);
}

await main();
