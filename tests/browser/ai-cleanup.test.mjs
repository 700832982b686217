// Journeys through the empty-folder cleanup page against a seeded space.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { newPage, useServer } from './lib/journey.mjs';
import { seedSpace } from './lib/seed.mjs';

const server = useServer();

async function openCleanup(spaceId) {
  const page = await newPage({ spaceId });
  await page.goto(server.url('/ai/cleanup'));
  await page.getByRole('heading', { name: 'Empty Folder Cleanup', exact: true }).waitFor();
  return page;
}

/** Title and path line of every listed folder, and whether it is ticked. */
function listed(page) {
  return page.locator('li[data-folder]').evaluateAll((rows) =>
    rows.map((row) => [
      row.dataset.folder,
      row.querySelector('[data-testid="folder-path"]').textContent,
      row.querySelector('[role="checkbox"]').getAttribute('aria-checked') === 'true',
    ]),
  );
}

const TREE = [
  { folder: 'A', children: [{ folder: 'B' }] },
  { folder: 'C' },
  { folder: 'D', children: [{ title: 'kept bookmark' }] },
];

describe('empty folder cleanup', () => {
  it('lists A/B and C with their paths, deletes them, and the new scan offers A', async () => {
    const { spaceId, api, ids } = await seedSpace(server, TREE);
    const page = await openCleanup(spaceId);
    await page.getByText('Found 2 empty folders').waitFor();
    assert.deepEqual((await listed(page)).sort(), [
      ['B', 'Path: A', true],
      ['C', 'Path: Root', true],
    ]);

    await page.getByRole('button', { name: 'Delete Selected (2)' }).click();
    const dialog = page.getByRole('alertdialog');
    await dialog.getByText('Are you sure you want to delete 2 selected empty folders? This action cannot be undone.').waitFor();
    const deleted = page.waitForRequest((r) => r.url().endsWith('/api/bookmarks/batch-delete'));
    await dialog.getByRole('button', { name: 'Delete' }).click();
    assert.deepEqual(new Set(JSON.parse((await deleted).postData()).ids), new Set([ids.B, ids.C]));

    await page.getByTestId('cleanup-result').filter({ hasText: 'Successfully deleted 2 empty folders' }).waitFor();
    await page.getByText('Found 1 empty folders').waitFor();
    assert.deepEqual(await listed(page), [['A', 'Path: Root', true]]);
    assert.equal(await dialog.count(), 0);

    await page.getByRole('button', { name: 'Delete Selected (1)' }).click();
    await dialog.getByRole('button', { name: 'Delete' }).click();
    await page.getByTestId('cleanup-result').filter({ hasText: 'Successfully deleted 1 empty folders' }).waitFor();
    await page.getByText('Great! No empty folders found').waitFor();
    const left = await api.get('/bookmarks', { space_id: spaceId, include_folders: true });
    assert.deepEqual(left.map((b) => b.title).sort(), ['D', 'kept bookmark']);
  });

  it('ticks and unticks, and deletes only the folders that are still empty', async () => {
    const { spaceId, api, ids } = await seedSpace(server, TREE);
    const page = await openCleanup(spaceId);
    await page.getByText('Found 2 empty folders').waitFor();

    await page.getByRole('button', { name: 'Deselect All' }).click();
    assert.equal(await page.getByRole('button', { name: 'Delete Selected (0)' }).isDisabled(), true);
    await page.getByRole('button', { name: 'Select All' }).click();
    await page.locator('li[data-folder="B"]').click();
    assert.deepEqual((await listed(page)).sort(), [
      ['B', 'Path: A', false],
      ['C', 'Path: Root', true],
    ]);
    await page.locator('li[data-folder="B"] [role="checkbox"]').click();

    // Something lands in C after the scan: it must survive with what it now holds.
    await api.post('/bookmarks', { spaceId, parentId: ids.C, title: 'late arrival', url: 'https://example.com/late', isFolder: false });
    await page.getByRole('button', { name: 'Delete Selected (2)' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
    await page.getByTestId('cleanup-result').filter({ hasText: 'Successfully deleted 1 empty folders' }).waitFor();
    const titles = (await api.get('/bookmarks', { space_id: spaceId, include_folders: true })).map((b) => b.title).sort();
    assert.deepEqual(titles, ['A', 'C', 'D', 'kept bookmark', 'late arrival']);
  });

  it('shows the failure and keeps the list when the deletion fails', async () => {
    const { spaceId } = await seedSpace(server, TREE);
    const page = await openCleanup(spaceId);
    await page.getByText('Found 2 empty folders').waitFor();
    // The server cannot be made to fail this request; answer it the way a failing server does.
    await page.route('**/api/bookmarks/batch-delete', (route) =>
      route.fulfill({ status: 500, contentType: 'application/json', body: '{"code":"DATABASE_ERROR","message":"disk I/O error"}' }),
    );
    await page.getByRole('button', { name: 'Delete Selected (2)' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
    await page.getByTestId('cleanup-result').filter({ hasText: 'Delete failed, please try again' }).waitFor();
    assert.equal(await page.getByRole('alertdialog').count(), 0);
    assert.deepEqual((await listed(page)).map((r) => r[0]).sort(), ['B', 'C']);
  });
});
