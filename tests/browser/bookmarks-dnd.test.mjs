// Drag and drop on the bookmarks page: reordering siblings, dropping into folders of the list and
// of the sidebar, and the drops that must send nothing.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { newPage, useServer } from './lib/journey.mjs';
import { manyBookmarks, seedSpace } from './lib/seed.mjs';
import { isPath, item, recordMoves, sidebar, treeRow, waitForTitles } from './lib/bookmarks-page.mjs';

const server = useServer();

async function openPage(spaceId) {
  const page = await newPage({ spaceId });
  const moves = recordMoves(page);
  await page.goto(server.url('/'));
  return { page, moves };
}

/** Drags `source` onto `target`, at the top or bottom edge of it, or its middle. */
async function dragOnto(page, source, target, where = 'middle') {
  const box = await target.boundingBox();
  const y = where === 'above' ? 3 : where === 'below' ? box.height - 3 : box.height / 2;
  await source.dragTo(target, { targetPosition: { x: Math.min(60, box.width / 2), y } });
}

const SHELF = manyBookmarks(8, 'R');
const titles = SHELF.map((b) => b.title);

describe('drag and drop', () => {
  it('reorders siblings to the index the drop table gives, and the new order shows', async () => {
    const { spaceId, ids } = await seedSpace(server, [{ folder: 'Shelf', children: SHELF }]);
    const { page, moves } = await openPage(spaceId);
    await treeRow(page, ids.Shelf).click();
    let order = [...titles];
    await waitForTitles(page, order);

    for (const [from, to, where, sortOrder] of [
      [2, 5, 'above', 4],
      [2, 5, 'below', 5],
      [5, 2, 'above', 2],
      [5, 2, 'below', 3],
    ]) {
      const moved = order[from];
      const sent = moves.length;
      const refreshed = page.waitForRequest(isPath(`/api/folders/${ids.Shelf}/children`));
      await dragOnto(page, item(page, ids[moved]), item(page, ids[order[to]]), where);
      await refreshed;
      assert.deepEqual(moves.slice(sent), [{ id: ids[moved], body: { newSortOrder: sortOrder, spaceId } }], `${from} ${where} ${to}`);
      order = order.filter((t) => t !== moved);
      order.splice(sortOrder, 0, moved);
      await waitForTitles(page, order);
    }
    // Each drop landed the row right beside the row it was dropped on.
    assert.deepEqual(order, ['R 1', 'R 2', 'R 4', 'R 6', 'R 5', 'R 3', 'R 7', 'R 8']);
  });

  it('moves a row into a folder of the sidebar, onto All Bookmarks, and into a folder row of the list', async () => {
    const { spaceId, ids } = await seedSpace(server, [
      { folder: 'Shelf', children: SHELF },
      { folder: 'Dest' },
      { title: 'Loose' },
    ]);
    const { page, moves } = await openPage(spaceId);
    await waitForTitles(page, ['Shelf', 'Dest', 'Loose']);

    // Into the list's folder row, by its middle.
    await dragOnto(page, item(page, ids.Loose), item(page, ids.Dest), 'middle');
    await waitForTitles(page, ['Shelf', 'Dest']);
    assert.deepEqual(moves.at(-1), { id: ids.Loose, body: { newParentId: ids.Dest, spaceId } });

    await treeRow(page, ids.Shelf).click();
    await waitForTitles(page, titles);
    await dragOnto(page, item(page, ids['R 8']), treeRow(page, ids.Dest));
    await waitForTitles(page, titles.slice(0, 7));
    assert.deepEqual(moves.at(-1), { id: ids['R 8'], body: { newParentId: ids.Dest, spaceId } });

    await dragOnto(page, item(page, ids['R 1']), sidebar(page).getByRole('button', { name: 'All Bookmarks' }));
    await waitForTitles(page, titles.slice(1, 7));
    assert.deepEqual(moves.at(-1), { id: ids['R 1'], body: { newParentId: '', spaceId } });

    await treeRow(page, ids.Dest).click();
    await waitForTitles(page, ['Loose', 'R 8']);
    await sidebar(page).getByRole('button', { name: 'All Bookmarks' }).click();
    await waitForTitles(page, ['Shelf', 'Dest', 'R 1']);
  });

  it('sends nothing for a folder dropped on its own sidebar row, nor for a reorder outside a folder', async () => {
    const { spaceId, ids } = await seedSpace(server, [
      { folder: 'Shelf', children: [{ folder: 'Inner' }] },
      { title: 'Fav one', favorite: true },
      { title: 'Fav two', favorite: true },
    ]);
    const { page, moves } = await openPage(spaceId);
    await waitForTitles(page, ['Shelf', 'Fav one', 'Fav two']);

    await dragOnto(page, item(page, ids.Shelf), treeRow(page, ids.Shelf));
    // Favourites are not a sibling sequence: a drop between them reorders nothing.
    const favorites = page.waitForRequest(isPath('/api/bookmarks/favorites'));
    await sidebar(page).getByRole('button', { name: /Favorites/ }).click();
    await favorites;
    await page.getByTestId('bookmark-item').nth(1).waitFor();
    const [first, second] = await page.$$eval('[data-testid=bookmark-item]', (rows) =>
      rows.sort((a, b) => a.dataset.index - b.dataset.index).map((r) => r.dataset.id),
    );
    await dragOnto(page, item(page, second), item(page, first), 'above');

    // A drop that is taken sends its move at once; one that is taken now proves the others were not.
    await sidebar(page).getByRole('button', { name: 'All Bookmarks' }).click();
    await waitForTitles(page, ['Shelf', 'Fav one', 'Fav two']);
    const taken = page.waitForRequest((r) => r.url().includes('/move'));
    await dragOnto(page, item(page, ids['Fav two']), treeRow(page, ids.Shelf));
    await taken;
    assert.deepEqual(moves, [{ id: ids['Fav two'], body: { newParentId: ids.Shelf, spaceId } }]);
  });

  it('logs a move the server refuses (a folder into its own child) and changes nothing', async () => {
    const { spaceId, ids } = await seedSpace(server, [{ folder: 'Shelf', children: [{ folder: 'Inner' }] }]);
    const { page, moves } = await openPage(spaceId);
    await waitForTitles(page, ['Shelf']);
    await treeRow(page, ids.Shelf).getByRole('button').click();
    const logged = page.waitForEvent('console', (m) => m.type() === 'error' && m.text().startsWith('移动失败:'));
    await dragOnto(page, item(page, ids.Shelf), treeRow(page, ids.Inner));
    await logged;
    assert.deepEqual(moves, [{ id: ids.Shelf, body: { newParentId: ids.Inner, spaceId } }]);
    await waitForTitles(page, ['Shelf']);
  });
});
