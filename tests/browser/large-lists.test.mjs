// Long lists are read off the page's thread: a worker fetches and parses them while they arrive
// and hands the page batches. Where no worker can be made the page reads them itself, in steps.
// Either way the list shown is the server's, whole and in order. A read that fails is that read's
// failure: the worker reads the next one.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { listFailure, shownTitles, sidebar, treeRow, waitForTitles } from './lib/bookmarks-page.mjs';
import { useFaultProxy } from './lib/fault-proxy.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { seedQuickly } from './lib/organize-page.mjs';
import { manyBookmarks, seedSpace } from './lib/seed.mjs';

const server = useServer();
const proxy = useFaultProxy(server);

/** Runs in the page: whether the page itself fetched `path` (a worker's reads are not on its timeline). */
function pageFetched(path) {
  return performance.getEntriesByType('resource').some((e) => new URL(e.name).pathname === path);
}

describe('long lists', () => {
  it('show a folder of 1,200 bookmarks whole and in order, read by a worker or, without one, by the page', async () => {
    const { spaceId, api, ids } = await seedSpace(server, [{ folder: 'Long' }, { title: 'beside it' }]);
    await seedQuickly(api, spaceId, ids.Long, manyBookmarks(1200, 'Long'), ids);
    const expected = (await api.get(`/folders/${ids.Long}/children`, { space_id: spaceId })).map((b) => b.title);
    assert.equal(expected.length, 1200);

    for (const workers of [true, false]) {
      const page = await newPage({ spaceId });
      if (!workers) await page.addInitScript(() => (window.Worker = undefined));
      const read = [];
      page.on('requestfinished', (r) => read.push(new URL(r.url()).pathname));
      await page.goto(server.url('/'));
      await treeRow(page, ids.Long).click();
      await page.locator('[data-testid=bookmark-item][data-index="0"]').waitFor();
      const head = await shownTitles(page);
      assert.deepEqual(head, expected.slice(0, head.length), `the first rows (workers: ${workers})`);
      // The list is its own scrolling box.
      await page.getByTestId('bookmark-list').evaluate((el) => (el.scrollTop = el.scrollHeight));
      await page.locator('[data-testid=bookmark-item][data-index="1199"]').waitFor();
      const tail = await shownTitles(page);
      assert.deepEqual(tail, expected.slice(1200 - tail.length), `the last rows (workers: ${workers})`);

      // Whose the read was: the page's own timeline holds only what it fetched itself.
      const own = await page.evaluate(
        (folder) => performance.getEntriesByType('resource').some((e) => e.name.includes(`/folders/${folder}/children`)),
        ids.Long,
      );
      assert.ok(read.includes(`/api/folders/${ids.Long}/children`));
      assert.equal(own, !workers, `the page fetched the list itself (workers: ${workers})`);
      assert.equal(page.workers().length > 0, workers);
    }
  });

  it('keeps reading long lists in the worker after a read cut in the middle or refused', async () => {
    const { spaceId, api, ids } = await seedSpace(server, [{ folder: 'Long' }, { title: 'beside it' }]);
    await seedQuickly(api, spaceId, ids.Long, manyBookmarks(1200, 'Long'), ids);
    // Made 25 at a time, they are in the order the server took them.
    const [first] = (await api.get(`/folders/${ids.Long}/children`, { space_id: spaceId })).map((b) => b.title);
    const path = `/api/folders/${ids.Long}/children`;
    const page = await newPage({ spaceId });
    await page.goto(proxy.url('/'));
    await waitForTitles(page, ['Long', 'beside it']);

    for (const fault of ['cut', 'refuse']) {
      proxy.spoil(path, fault, { times: 1 });
      await treeRow(page, ids.Long).click();
      await listFailure(page, 'The connection to Quorvelline was lost while the bookmarks were loading.');
      assert.deepEqual(proxy.hits.at(-1), { path, fault });

      await page.getByRole('button', { name: 'Retry' }).click();
      await page.locator('[data-testid=bookmark-item][data-index="0"]').waitFor();
      assert.equal((await shownTitles(page))[0], first, fault);
      assert.equal(await page.evaluate(pageFetched, path), false, `after ${fault}, the worker read the list again`);

      await sidebar(page).getByRole('button', { name: 'All Bookmarks' }).click();
      await waitForTitles(page, ['Long', 'beside it']);
    }
  });
});
