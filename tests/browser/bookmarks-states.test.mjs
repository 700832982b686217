// Journeys of the bookmarks page: edit mode, the recent list's limit, a failed load, and the refresh
// when the desktop app reports a saved bookmark.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { baseDesktopAnswers, installScriptedDesktop } from './lib/fake-desktop.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { manyBookmarks, seedInto, seedSpace } from './lib/seed.mjs';
import {
  LIBRARY,
  expectBreadcrumb,
  isPath,
  item,
  list,
  sidebar,
  tagRow,
  treeRow,
  waitForTitles,
} from './lib/bookmarks-page.mjs';

const server = useServer();

async function openPage(spaceId, { desktop = false } = {}) {
  const page = await newPage({ spaceId });
  const bridge = desktop ? await installScriptedDesktop(page, baseDesktopAnswers(server)) : null;
  await page.goto(server.url('/'));
  return { page, bridge };
}

describe('bookmarks page states', () => {
  it('selects in edit mode and Cancel leaves it with nothing selected', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    const { page } = await openPage(spaceId);
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);

    await page.getByRole('button', { name: 'Edit' }).click();
    const count = page.getByTestId('selection-count');
    assert.equal(await count.innerText(), '0 selected');
    assert.equal(await page.getByRole('button', { name: 'Move to...' }).isDisabled(), true);
    assert.equal(await item(page, ids.A).getAttribute('draggable'), 'false');

    await item(page, ids['Top one']).click();
    await item(page, ids.A).getByRole('checkbox').click();
    assert.equal(await count.innerText(), '2 selected');
    assert.equal(await count.locator('strong').innerText(), '2');
    assert.equal(await item(page, ids['Top one']).getAttribute('aria-selected'), 'true');
    assert.equal(await page.getByRole('button', { name: 'Move to...' }).isDisabled(), false);
    await item(page, ids['Top one']).click();
    assert.equal(await count.innerText(), '1 selected');
    await item(page, ids['Top one']).click();

    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Edit' }).click();
    assert.equal(await count.innerText(), '0 selected');
    assert.equal(await item(page, ids['Top one']).getAttribute('aria-selected'), 'false');
  });

  it('ends the recent list with the limit line at 100 items, not at 99', async () => {
    for (const [n, line] of [
      [100, true],
      [99, false],
    ]) {
      const { spaceId } = await seedSpace(server, manyBookmarks(n, 'Recent'));
      const { page } = await openPage(spaceId);
      await sidebar(page).getByRole('button', { name: /Recently Added/ }).click();
      await expectBreadcrumb(page, 'Recently Added');
      await page.getByTestId('bookmark-item').first().waitFor();
      assert.equal(await list(page).getByText('Showing a maximum of 100 records').count(), line ? 1 : 0, `${n} items`);
      await page.context().close();
    }
  });

  it('shows a failed load with its message and loads again on Retry', async () => {
    const { spaceId } = await seedSpace(server, LIBRARY);
    const page = await newPage({ spaceId });
    let refused = 0;
    await page.route((url) => url.pathname === '/api/folders/root/children', async (route) => {
      if (refused > 0) return route.continue();
      refused += 1;
      return route.fulfill({ status: 401, contentType: 'application/json', body: '{"code":"UNAUTHORIZED","message":"x"}' });
    });
    await page.goto(server.url('/'));
    await page.getByRole('alert').filter({ hasText: 'API authentication failed. Please refresh the page.' }).waitFor();
    // The sidebar still has its data.
    await page.getByTestId('favorites-badge').filter({ hasText: '1' }).waitFor();

    const again = page.waitForRequest(isPath('/api/folders/root/children'));
    await page.getByRole('button', { name: 'Retry' }).click();
    await again;
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);
    assert.equal(await page.getByRole('alert').count(), 0);
  });

  it('a saved-bookmark event from the desktop reloads tree, list, count and tags in place', async () => {
    const { spaceId, ids, api } = await seedSpace(server, LIBRARY);
    const { page, bridge } = await openPage(spaceId, { desktop: true });
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);
    await treeRow(page, ids.A).click();
    await waitForTitles(page, ['B', 'In A']);
    await page.getByTitle('详细视图').click();

    // What the browser extension would have saved meanwhile.
    const added = await seedInto(api, spaceId, ids.A, [{ title: 'Saved by the host', tags: ['fresh'], favorite: true }]);
    await seedInto(api, spaceId, null, [{ folder: 'New top folder' }], added);
    await bridge.emit('native-host-event', { type: 'bookmark_added', timestamp: Date.now() });

    await waitForTitles(page, ['B', 'In A', 'Saved by the host']);
    await treeRow(page, added['New top folder']).waitFor();
    await tagRow(page, 'fresh').waitFor();
    await page.getByTestId('favorites-badge').filter({ hasText: '2' }).waitFor();
    // Same context, same mode, same document.
    await expectBreadcrumb(page, 'All Bookmarks / A');
    assert.equal(await list(page).getAttribute('data-mode'), 'detail');
  });
});
