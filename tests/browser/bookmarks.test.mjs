// Journeys of the bookmarks page in a browser tab: the sidebar, the path, the view modes and favourites.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { newPage, useServer } from './lib/journey.mjs';
import { seedSpace } from './lib/seed.mjs';
import {
  LIBRARY,
  expectBreadcrumb,
  item,
  list,
  shownTitles,
  sidebar,
  tagRow,
  treeRow,
  waitForCount,
  waitForTitles,
} from './lib/bookmarks-page.mjs';

const server = useServer();

async function openPage(spaceId) {
  const page = await newPage({ spaceId });
  await page.goto(server.url('/'));
  return { page };
}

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
    await expectBreadcrumb(page, 'All Bookmarks');

    await treeRow(page, ids.A).click();
    await waitForTitles(page, ['B', 'In A']);
    await item(page, ids.B).dblclick();
    await waitForTitles(page, ['Deep note']);
    await expectBreadcrumb(page, 'All Bookmarks / A / B');

    // The middle crumb opens A, the first one the top level.
    await page.getByRole('navigation', { name: 'breadcrumb' }).getByRole('button', { name: 'A', exact: true }).click();
    await waitForTitles(page, ['B', 'In A']);
    await page.getByRole('navigation', { name: 'breadcrumb' }).getByRole('button', { name: 'All Bookmarks' }).click();
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);
    await expectBreadcrumb(page, 'All Bookmarks');

    // The other contexts have a one-item path.
    await tagRow(page, 'beta').click();
    await waitForCount(page, 2);
    assert.deepEqual(new Set(await shownTitles(page)), new Set(['Top two', 'In A']));
    await expectBreadcrumb(page, 'Tag: beta');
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
    await expectBreadcrumb(page, 'Favorites');
    await waitForCount(page, 2);
    assert.deepEqual(new Set(await shownTitles(page)), new Set(['Top one', 'Top two']));

    await item(page, ids['Top one']).getByRole('button', { name: 'Unfavorite' }).click();
    await waitForTitles(page, ['Top two']);
    await page.getByTestId('favorites-badge').filter({ hasText: '1' }).waitFor();

    await item(page, ids['Top two']).getByRole('button', { name: 'Unfavorite' }).click();
    await page.getByText('This folder is empty').waitFor();
    assert.equal(await page.getByTestId('favorites-badge').count(), 0);
  });
});
