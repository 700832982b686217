// Journeys through the delete and move dialogs and the tag menu with its two dialogs.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { item, tagRow, treeRow, waitForTitles } from './lib/bookmarks-page.mjs';
import { contextAction, dialog, openBookmarksPage, selectInEditMode } from './lib/dialogs-page.mjs';
import { useServer } from './lib/journey.mjs';
import { seedSpace } from './lib/seed.mjs';

const server = useServer();

const openPage = (spaceId) => openBookmarksPage(server, spaceId);

describe('delete and move', () => {
  it('deletes one folder with the warning and one DELETE, and two items with one batch delete', async () => {
    const { spaceId, ids } = await seedSpace(server, [
      { folder: 'Old', children: [{ title: 'Inside old' }] },
      { title: 'X' },
      { title: 'Y' },
      { title: 'Z' },
    ]);
    const { page, writes } = await openPage(spaceId);
    await waitForTitles(page, ['Old', 'X', 'Y', 'Z']);

    await contextAction(page, ids.Old, 'Delete');
    const confirm = dialog(page, 'Confirm Delete');
    await confirm.getByText('Are you sure you want to delete "Old"?').waitFor();
    await confirm.getByText('⚠️ Deleting a folder will also delete all its contents!').waitFor();
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await confirm.waitFor({ state: 'detached' });
    assert.deepEqual(writes.map((w) => `${w.method} ${w.path}`), [`DELETE /api/bookmarks/${ids.Old}`]);
    await waitForTitles(page, ['X', 'Y', 'Z']);

    await selectInEditMode(page, [ids.X, ids.Y]);
    await page.getByRole('toolbar').getByRole('button', { name: 'Delete' }).click();
    await confirm.getByText('Are you sure you want to delete 2 selected items?').waitFor();
    assert.equal(await confirm.getByText(/⚠️/).count(), 0);
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await confirm.waitFor({ state: 'detached' });
    assert.deepEqual(writes.slice(1), [{ method: 'POST', path: '/api/bookmarks/batch-delete', body: { ids: [ids.X, ids.Y] } }]);
    await waitForTitles(page, ['Z']);
    // Edit mode has ended.
    await page.getByRole('toolbar').getByRole('button', { name: 'Add', exact: true }).waitFor();
  });

  it('moves two items into a folder; a moved folder and what lies below it are not offered', async () => {
    const { spaceId, ids, api } = await seedSpace(server, [
      { folder: 'Target', children: [{ folder: 'Target child' }] },
      { folder: 'Moving', children: [{ folder: 'Moving child' }] },
      { title: 'M1' },
      { title: 'Stays' },
    ]);
    const { page, writes } = await openPage(spaceId);
    await waitForTitles(page, ['Target', 'Moving', 'M1', 'Stays']);
    await selectInEditMode(page, [ids.Moving, ids.M1]);
    await page.getByRole('toolbar').getByRole('button', { name: 'Move to...' }).click();
    const move = dialog(page, 'Move To');
    const choices = move.getByRole('option');
    await choices.nth(1).waitFor();
    assert.deepEqual(await choices.allInnerTexts(), ['Root', 'Target']);
    await choices.filter({ hasText: 'Target' }).getByTestId('folder-chevron').click();
    assert.deepEqual(await choices.allInnerTexts(), ['Root', 'Target', 'Target child']);
    await choices.filter({ hasText: 'Target child' }).click();
    await choices.filter({ hasText: 'Target' }).first().click();
    assert.equal(await choices.filter({ hasText: /^Target$/ }).getAttribute('aria-selected'), 'true');
    await move.getByRole('button', { name: 'Move', exact: true }).click();
    await move.waitFor({ state: 'detached' });
    assert.deepEqual(
      writes.map((w) => [w.path, w.body]).sort(),
      [
        [`/api/bookmarks/${ids.M1}/move`, { newParentId: ids.Target, spaceId }],
        [`/api/bookmarks/${ids.Moving}/move`, { newParentId: ids.Target, spaceId }],
      ].sort(),
    );
    await waitForTitles(page, ['Target', 'Stays']);
    const inTarget = await api.get(`/folders/${ids.Target}/children`, { space_id: spaceId });
    assert.deepEqual(inTarget.map((b) => b.title).sort(), ['M1', 'Moving', 'Target child']);
  });
});

describe('tag menu', () => {
  it('refuses a rename onto another tag in another case, closes on its own name, and recolours', async () => {
    const { spaceId, api } = await seedSpace(server, [{ title: 'One', tags: ['alpha', 'beta'] }]);
    const { page, writes } = await openPage(spaceId);
    await tagRow(page, 'alpha').waitFor();

    await tagRow(page, 'alpha').click({ button: 'right' });
    await page.getByRole('menuitem', { name: '重命名' }).click();
    const rename = dialog(page, '重命名标签');
    const field = rename.getByLabel('新名称');
    assert.equal(await field.inputValue(), 'alpha');
    await field.fill('BETA');
    await rename.getByRole('button', { name: '确定' }).click();
    await rename.getByRole('alert').filter({ hasText: /^标签名称已存在$/ }).waitFor();
    await field.fill('   ');
    await field.press('Enter');
    await rename.getByRole('alert').filter({ hasText: /^标签名称不能为空$/ }).waitFor();
    const before = writes.length;
    await field.fill(' alpha ');
    await field.press('Enter');
    await rename.waitFor({ state: 'detached' });
    assert.equal(writes.length, before);

    const tagId = (await api.get('/bookmarks/tags', { space_id: spaceId })).find((t) => t.name === 'alpha').id;
    const colourPanel = async () => {
      await tagRow(page, 'alpha').click({ button: 'right' });
      await page.getByRole('menuitem', { name: '更改颜色' }).hover();
      return page.getByRole('menu').getByRole('menu');
    };
    let panel = await colourPanel();
    assert.equal(await panel.getByRole('button', { name: '自动颜色' }).getAttribute('aria-pressed'), 'true');
    await panel.getByRole('button', { name: '#ef4444' }).click();
    panel = await colourPanel();
    await panel.getByRole('button', { name: '#ef4444' }).and(page.locator('[aria-pressed=true]')).waitFor();
    assert.equal(await panel.getByRole('button', { name: '自动颜色' }).getAttribute('aria-pressed'), 'false');
    await panel.getByRole('button', { name: '自动颜色' }).click();
    panel = await colourPanel();
    await panel.getByRole('button', { name: '自动颜色' }).and(page.locator('[aria-pressed=true]')).waitFor();
    await page.keyboard.press('Escape');
    assert.deepEqual(
      writes.filter((w) => w.method === 'PATCH').map((w) => w.body),
      [{ color: '#ef4444', spaceId }, { color: '', spaceId }],
    );
    const stored = (await api.get('/bookmarks/tags', { space_id: spaceId })).find((t) => t.id === tagId);
    assert.ok(!stored.color, `colour still ${stored.color}`);
  });

  it('deleting the tag whose list is shown goes back to the folder shown before', async () => {
    const { spaceId, ids } = await seedSpace(server, [
      { folder: 'Shelf', children: [{ title: 'On shelf', tags: ['gone'] }, { title: 'Also', tags: ['gone'] }] },
    ]);
    const { page, writes } = await openPage(spaceId);
    await item(page, ids.Shelf).dblclick();
    await waitForTitles(page, ['On shelf', 'Also']);
    await tagRow(page, 'gone').click();
    const crumb = page.getByRole('navigation', { name: 'breadcrumb' });
    await crumb.getByText('Tag: gone').waitFor();

    await tagRow(page, 'gone').click({ button: 'right' });
    await page.getByRole('menuitem', { name: '删除' }).click();
    const confirm = dialog(page, 'Delete Tag');
    await confirm.getByText('Are you sure you want to delete tag "gone"?').waitFor();
    await confirm.getByText('This tag is linked to 2 bookmarks. Removing it will remove the tag from these bookmarks.').waitFor();
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await confirm.waitFor({ state: 'detached' });
    assert.deepEqual(writes.map((w) => [w.path, w.body]), [['/api/bookmarks/tags/delete', { spaceId, name: 'gone' }]]);
    await crumb.getByText('Shelf').waitFor();
    await waitForTitles(page, ['On shelf', 'Also']);
    // The tags are read again after the list, so the row goes a moment after the titles come.
    await tagRow(page, 'gone').waitFor({ state: 'detached' });
    assert.equal(await treeRow(page, ids.Shelf).locator('xpath=..').getAttribute('aria-selected'), 'true');
  });
});
