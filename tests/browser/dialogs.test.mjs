// Journeys through the bookmark and folder dialog of the bookmarks page.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { item, waitForTitles } from './lib/bookmarks-page.mjs';
import { chips, contextAction, dialog, openAdd, openBookmarksPage, options, tagBox } from './lib/dialogs-page.mjs';
import { useServer } from './lib/journey.mjs';
import { seedSpace } from './lib/seed.mjs';

// The folder select reads "Loading..." until the dialog's folder list has come.
async function folderSelectShows(box, text) {
  const select = box.getByTestId('folder-select');
  await select.filter({ hasText: new RegExp(`^${text}$`) }).waitFor();
  assert.equal(await select.innerText(), text);
}

const server = useServer();

const openPage = (spaceId) => openBookmarksPage(server, spaceId);

describe('bookmark dialog', () => {
  it('adds a bookmark with tags through the create row, after refusing an empty title and URL', async () => {
    const { spaceId } = await seedSpace(server, [{ title: 'Tagged', tags: ['work', 'reading'] }]);
    const { page, writes } = await openPage(spaceId);
    const add = await openAdd(page);
    const title = add.getByRole('textbox', { name: /^Title/ });
    assert.equal(await title.evaluate((el) => el === document.activeElement), true);

    await add.getByRole('button', { name: 'Add', exact: true }).click();
    await add.getByText('Title cannot be empty').waitFor();
    await title.fill('  New page  ');
    await title.press('Enter');
    await add.getByText('URL cannot be empty').waitFor();
    assert.equal(writes.length, 0);

    await add.getByRole('textbox', { name: /^URL/ }).fill(' https://new.example/page ');
    // "Work" offers the existing "work" and no create row; Enter takes it.
    await tagBox(page).fill('Work');
    assert.deepEqual(await options(page), ['work 1']);
    await tagBox(page).press('Enter');
    // New text with blanks around it: the create row without the blanks, and so is the chip.
    await tagBox(page).fill('  fresh  ');
    assert.deepEqual(await options(page), ['创建 "fresh"']);
    await tagBox(page).press('Enter');
    assert.deepEqual(await chips(page), ['work', 'fresh']);
    // Backspace in the empty input takes the last chip; arrows walk the offered tags.
    await tagBox(page).press('Backspace');
    assert.deepEqual(await chips(page), ['work']);
    await tagBox(page).press('ArrowDown');
    assert.deepEqual(await options(page), ['reading 1']);
    await tagBox(page).press('Enter');
    assert.deepEqual(await chips(page), ['work', 'reading']);
    // Escape closes the list and leaves the dialog open.
    await tagBox(page).press('ArrowDown');
    await page.getByRole('listbox').waitFor();
    await tagBox(page).press('Escape');
    assert.equal(await page.getByRole('listbox').count(), 0);
    assert.equal(await add.isVisible(), true);

    await add.getByRole('textbox', { name: /^Title/ }).press('Enter');
    await add.waitFor({ state: 'detached' });
    assert.deepEqual(writes, [
      {
        method: 'POST',
        path: '/api/bookmarks',
        body: {
          title: 'New page',
          url: 'https://new.example/page',
          description: null,
          tags: ['work', 'reading'],
          parentId: null,
          isFolder: false,
          spaceId,
        },
      },
    ]);
    await waitForTitles(page, ['Tagged', 'New page']);
  });

  it('creates a folder inside the current folder', async () => {
    const { spaceId, ids } = await seedSpace(server, [{ folder: 'Parent' }]);
    const { page, writes } = await openPage(spaceId);
    await item(page, ids.Parent).dblclick();
    await waitForTitles(page, []);
    const add = await openAdd(page, 'New Folder');
    assert.equal(await add.getByRole('textbox', { name: /^URL/ }).count(), 0);
    await folderSelectShows(add, 'Parent');
    await add.getByRole('textbox', { name: /^Title/ }).fill('Child');
    await add.getByRole('button', { name: 'Add', exact: true }).click();
    await add.waitFor({ state: 'detached' });
    assert.deepEqual(writes.map((w) => w.body), [
      { title: 'Child', url: null, description: null, tags: [], parentId: ids.Parent, isFolder: true, spaceId },
    ]);
  });

  it('edits a bookmark inside a folder: no move while the folder stays, the top level as "", a cleared description as ""', async () => {
    const { spaceId, ids, api } = await seedSpace(server, [
      { folder: 'Box', children: [{ title: 'Inside', description: 'old text', tags: ['keep'] }] },
      { folder: 'Other' },
    ]);
    const { page, writes } = await openPage(spaceId);
    await item(page, ids.Box).dblclick();
    await waitForTitles(page, ['Inside']);

    await contextAction(page, ids.Inside, 'Edit');
    let edit = dialog(page, 'Edit');
    assert.equal(await edit.getByRole('textbox', { name: 'Description' }).inputValue(), 'old text');
    assert.deepEqual(await chips(page), ['keep']);
    await edit.getByTestId('folder-select').filter({ hasText: 'Box' }).waitFor();
    await edit.getByRole('textbox', { name: /^Title/ }).fill('Inside, renamed');
    await edit.getByRole('button', { name: 'Save' }).click();
    await edit.waitFor({ state: 'detached' });
    assert.deepEqual(writes.map((w) => `${w.method} ${w.path}`), [`PATCH /api/bookmarks/${ids.Inside}`]);

    await contextAction(page, ids.Inside, 'Edit');
    edit = dialog(page, 'Edit');
    await edit.getByRole('textbox', { name: 'Description' }).fill('');
    await edit.getByTestId('folder-select').filter({ hasText: 'Box' }).click();
    await page.getByRole('menuitem', { name: 'Root' }).click();
    await folderSelectShows(edit, 'Root');
    await edit.getByRole('button', { name: 'Save' }).click();
    await edit.waitFor({ state: 'detached' });
    assert.deepEqual(writes.slice(1), [
      {
        method: 'PATCH',
        path: `/api/bookmarks/${ids.Inside}`,
        body: { title: 'Inside, renamed', url: `https://example.com/Inside`, description: '', tags: ['keep'] },
      },
      { method: 'POST', path: `/api/bookmarks/${ids.Inside}/move`, body: { newParentId: '', spaceId } },
    ]);
    const stored = await api.get(`/bookmarks/${ids.Inside}`);
    assert.deepEqual([stored.parentId, stored.description], [null, '']);
    await waitForTitles(page, []);
  });

  it('editing a folder offers neither itself nor anything below it as the target', async () => {
    const { spaceId, ids } = await seedSpace(server, [
      { folder: 'Outer', children: [{ folder: 'Middle', children: [{ folder: 'Inner' }] }] },
      { folder: 'Elsewhere', children: [{ folder: 'Nested' }] },
    ]);
    const { page } = await openPage(spaceId);
    await item(page, ids.Outer).dblclick();
    await waitForTitles(page, ['Middle']);
    await contextAction(page, ids.Middle, 'Edit');
    const edit = dialog(page, 'Edit');
    assert.equal(await edit.getByRole('textbox', { name: /^URL/ }).count(), 0);
    assert.equal(await edit.getByRole('button', { name: 'AI Suggest Tags' }).count(), 0);
    await edit.getByTestId('folder-select').filter({ hasText: 'Outer' }).click();
    const menu = page.getByRole('menu');
    // Only the top-level rows until a chevron opens one; opening Outer shows no Middle.
    assert.deepEqual(await menu.getByRole('menuitem').allInnerTexts(), ['Root', 'Outer', 'Elsewhere']);
    await menu.getByRole('menuitem', { name: 'Outer' }).getByTestId('folder-chevron').count().then((n) => assert.equal(n, 0));
    await menu.getByRole('menuitem', { name: 'Elsewhere' }).getByTestId('folder-chevron').click();
    assert.deepEqual(await menu.getByRole('menuitem').allInnerTexts(), ['Root', 'Outer', 'Elsewhere', 'Nested']);
    await menu.getByRole('menuitem', { name: 'Nested' }).click();
    await folderSelectShows(edit, 'Nested');
  });
});
