// Journeys of the bookmarks page in a browser tab and in the desktop window: the sidebar, the path,
// the view modes, favourites, edit mode, the recent list, failures and the refresh on saved bookmarks.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { baseDesktopAnswers, installScriptedDesktop } from './lib/fake-desktop.mjs';
import { completeOnboarding, launchBrowser, removeTemps, startServer } from './lib/harness.mjs';
import { manyBookmarks, seedInto, seedSpace, selectSpace } from './lib/seed.mjs';
import {
  breadcrumbText,
  isPath,
  item,
  list,
  shownTitles,
  sidebar,
  tagRow,
  treeRow,
  waitForCount,
  waitForTitles,
} from './lib/bookmarks-page.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
});

after(async () => {
  await server?.stop();
  await removeTemps();
});

afterEach(async () => {
  await browser?.close();
  browser = undefined;
});

async function openPage(spaceId, { desktop = false } = {}) {
  browser = await launchBrowser();
  const page = browser.pages()[0];
  const bridge = desktop ? await installScriptedDesktop(page, baseDesktopAnswers(server)) : null;
  await page.addInitScript(completeOnboarding);
  await page.addInitScript(selectSpace, spaceId);
  await page.goto(server.url('/'));
  return { page, bridge };
}

// Folders A (holding B) and Solo, bookmarks with tags, one favourite.
const LIBRARY = [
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

describe('bookmarks page', () => {
  it('shows the favourite count, the folder tree and the tags with their counts', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    const { page } = await openPage(spaceId);
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);

    assert.equal(await page.getByTestId('favorites-badge').innerText(), '1');
    // Only folders, the top level first; B shows once its parent is opened.
    await treeRow(page, ids.A).waitFor();
    assert.equal(await treeRow(page, ids.Solo).innerText(), 'Solo');
    assert.equal(await treeRow(page, ids.B).count(), 0);
    await treeRow(page, ids.A).getByRole('button').click();
    await treeRow(page, ids.B).waitFor();
    assert.equal(await sidebar(page).getByText('Top one').count(), 0);

    const tags = await sidebar(page).locator('[data-tag]').evaluateAll((rows) =>
      rows.map((r) => r.innerText.replace(/\s+/g, ' ').trim()),
    );
    // Most used first, then by name.
    assert.deepEqual(tags, ['alpha 3', 'beta 2', 'gamma 2', 'delta 1']);
    assert.match(await sidebar(page).getByRole('button', { name: /Tags/ }).innerText(), /4/);
  });

  it('walks into folders with the path above the list, and back by the root crumb', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    const { page } = await openPage(spaceId);
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);
    assert.equal(await breadcrumbText(page), 'All Bookmarks');

    await treeRow(page, ids.A).click();
    await waitForTitles(page, ['B', 'In A']);
    await item(page, ids.B).dblclick();
    await waitForTitles(page, ['Deep note']);
    assert.equal(await breadcrumbText(page), 'All Bookmarks / A / B');

    // The middle crumb opens A, the first one the top level.
    await page.getByRole('navigation', { name: 'breadcrumb' }).getByRole('button', { name: 'A', exact: true }).click();
    await waitForTitles(page, ['B', 'In A']);
    await page.getByRole('navigation', { name: 'breadcrumb' }).getByRole('button', { name: 'All Bookmarks' }).click();
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);
    assert.equal(await breadcrumbText(page), 'All Bookmarks');

    // The other contexts have a one-item path.
    await tagRow(page, 'beta').click();
    await waitForCount(page, 2);
    assert.deepEqual(new Set(await shownTitles(page)), new Set(['Top two', 'In A']));
    assert.equal(await breadcrumbText(page), 'Tag: beta');
  });

  it('keeps a view mode per context across a reload', async () => {
    const { spaceId } = await seedSpace(server, LIBRARY);
    const { page } = await openPage(spaceId);
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);

    const modes = { 列表视图: 'list', 网格视图: 'grid', 紧凑视图: 'compact', 详细视图: 'detail' };
    for (const [tooltip, mode] of Object.entries(modes)) {
      await page.getByTitle(tooltip).click();
      assert.equal(await list(page).getAttribute('data-mode'), mode);
      assert.equal(await page.getByTitle(tooltip).getAttribute('aria-pressed'), 'true');
      assert.deepEqual(await shownTitles(page), ['A', 'Solo', 'Top one', 'Top two']);
    }
    await page.getByTitle('网格视图').click();

    await tagRow(page, 'alpha').click();
    await waitForCount(page, 3);
    assert.equal(await list(page).getAttribute('data-mode'), 'list');
    for (const [tooltip, mode] of Object.entries(modes)) {
      await page.getByTitle(tooltip).click();
      assert.equal(await list(page).getAttribute('data-mode'), mode);
    }
    await page.getByTitle('紧凑视图').click();

    await page.reload();
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);
    assert.equal(await list(page).getAttribute('data-mode'), 'grid');
    await tagRow(page, 'alpha').click();
    await waitForCount(page, 3);
    assert.equal(await list(page).getAttribute('data-mode'), 'compact');
    await sidebar(page).getByRole('button', { name: /Favorites/ }).click();
    await waitForTitles(page, ['Top one']);
    assert.equal(await list(page).getAttribute('data-mode'), 'list');
  });

  it('hearts change the favourite badge and the favourites list', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    const { page } = await openPage(spaceId);
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);
    // Folders have no heart.
    assert.equal(await item(page, ids.A).getByRole('button', { name: 'Favorite' }).count(), 0);

    await item(page, ids['Top two']).hover();
    await item(page, ids['Top two']).getByRole('button', { name: 'Favorite' }).click();
    await page.getByTestId('favorites-badge').filter({ hasText: '2' }).waitFor();
    await item(page, ids['Top two']).getByRole('button', { name: 'Unfavorite' }).waitFor();

    await sidebar(page).getByRole('button', { name: /Favorites/ }).click();
    assert.equal(await breadcrumbText(page), 'Favorites');
    await waitForCount(page, 2);
    assert.deepEqual(new Set(await shownTitles(page)), new Set(['Top one', 'Top two']));

    await item(page, ids['Top one']).getByRole('button', { name: 'Unfavorite' }).click();
    await waitForTitles(page, ['Top two']);
    await page.getByTestId('favorites-badge').filter({ hasText: '1' }).waitFor();

    await item(page, ids['Top two']).getByRole('button', { name: 'Unfavorite' }).click();
    await page.getByText('This folder is empty').waitFor();
    assert.equal(await page.getByTestId('favorites-badge').count(), 0);
  });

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
      assert.equal(await breadcrumbText(page), 'Recently Added');
      await page.getByTestId('bookmark-item').first().waitFor();
      assert.equal(await list(page).getByText('Showing a maximum of 100 records').count(), line ? 1 : 0, `${n} items`);
      await browser.close();
      browser = undefined;
    }
  });

  it('shows a failed load with its message and loads again on Retry', async () => {
    const { spaceId } = await seedSpace(server, LIBRARY);
    browser = await launchBrowser();
    const page = browser.pages()[0];
    await page.addInitScript(completeOnboarding);
    await page.addInitScript(selectSpace, spaceId);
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
    assert.equal(await breadcrumbText(page), 'All Bookmarks / A');
    assert.equal(await list(page).getAttribute('data-mode'), 'detail');
  });
});
