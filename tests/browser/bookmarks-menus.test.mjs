// The bookmarks page's menus and what it does when the dialogs confirm: the item menu, the add
// menu, edit-mode actions, and renaming, recolouring and deleting tags from the sidebar.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { newPage, useServer } from './lib/journey.mjs';
import { seedSpace } from './lib/seed.mjs';
import { expectBreadcrumb, isPath, item, sidebar, tagRow, treeRow, waitForCount, waitForTitles } from './lib/bookmarks-page.mjs';

const server = useServer();

async function openPage(spaceId) {
  const page = await newPage({ spaceId });
  await page.goto(server.url('/'));
  return page;
}

const LIBRARY = [
  { folder: 'A', children: [{ folder: 'B' }, { title: 'In A', url: 'https://in-a.example/page', tags: ['alpha', 'beta'] }] },
  { title: 'Top one', tags: ['alpha', 'gamma'] },
  { title: 'Top two', tags: ['beta'] },
];

const dialog = (page) => page.getByRole('dialog');

describe('menus and tag actions', () => {
  it('offers open, copy, edit, move and delete on an item, without the link entries on a folder', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    const page = await openPage(spaceId);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url('/') });
    await treeRow(page, ids.A).click();
    await waitForTitles(page, ['B', 'In A']);

    const menuOf = async (id) => {
      await item(page, id).click({ button: 'right' });
      const menu = page.getByRole('menu');
      await menu.waitFor();
      return menu;
    };
    let menu = await menuOf(ids['In A']);
    assert.deepEqual(await menu.getByRole('menuitem').allInnerTexts(), ['Open Link', 'Copy Link', 'Edit', 'Move to...', 'Delete']);
    await menu.getByRole('menuitem', { name: 'Copy Link' }).click();
    await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'https://in-a.example/page');

    menu = await menuOf(ids.B);
    assert.deepEqual(await menu.getByRole('menuitem').allInnerTexts(), ['Edit', 'Move to...', 'Delete']);
    await menu.getByRole('menuitem', { name: 'Edit' }).click();
    await dialog(page).getByRole('heading', { name: 'Edit' }).waitFor();
    assert.equal(await dialog(page).getByRole('textbox').first().inputValue(), 'B');
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });

    await (await menuOf(ids['In A'])).getByRole('menuitem', { name: 'Move to...' }).click();
    await dialog(page).getByRole('heading', { name: 'Move To' }).waitFor();
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });

    await (await menuOf(ids['In A'])).getByRole('menuitem', { name: 'Delete' }).click();
    await dialog(page).getByText('Are you sure you want to delete "In A"?').waitFor();
    await dialog(page).getByRole('button', { name: 'Delete' }).click();
    await waitForTitles(page, ['B']);
  });

  it('adds into the current folder from the add menu, and acts on the selection in edit mode', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    const page = await openPage(spaceId);
    await treeRow(page, ids.A).click();
    await waitForTitles(page, ['B', 'In A']);

    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByRole('menuitem', { name: 'New Folder' }).click();
    await dialog(page).getByRole('heading', { name: 'New Folder' }).waitFor();
    await dialog(page).getByPlaceholder('Enter title').fill('Made here');
    await dialog(page).getByRole('button', { name: 'Add', exact: true }).click();
    await waitForTitles(page, ['B', 'In A', 'Made here']);

    await page.getByRole('button', { name: 'Edit' }).click();
    await item(page, ids.B).click();
    await item(page, ids['In A']).click();
    await page.getByRole('button', { name: 'Delete' }).click();
    await dialog(page).getByText('Are you sure you want to delete 2 selected items?').waitFor();
    await dialog(page).getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Move to...' }).click();
    await dialog(page).getByRole('heading', { name: 'Move To' }).waitFor();
    await dialog(page).getByRole('button', { name: 'Move', exact: true }).click();
    await waitForCount(page, 1);
    // Moving ends edit mode.
    await page.getByRole('button', { name: 'Edit' }).waitFor();
  });

  it('gives every menu the keys as it opens: arrows walk it, Enter chooses, Escape closes and gives the focus back', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    const page = await openPage(spaceId);
    await waitForTitles(page, ['A', 'Top one', 'Top two']);
    const menu = page.getByRole('menu');
    const activeText = () =>
      menu.evaluate((el) => {
        const id = el.getAttribute('aria-activedescendant');
        return id ? document.getElementById(id)?.textContent ?? null : null;
      });
    const focusIsInMenu = () => menu.evaluate((el) => el.contains(document.activeElement));
    const focusedTestId = () => page.evaluate(() => document.activeElement?.dataset.id ?? document.activeElement?.getAttribute('aria-label'));

    // Each menu is opened the way a user does, then only keys are pressed.
    const menus = [
      { name: 'item', open: () => item(page, ids['Top one']).click({ button: 'right' }), first: 'Open Link', last: 'Delete' },
      { name: 'tag', open: () => tagRow(page, 'alpha').click({ button: 'right' }), first: '重命名', last: '删除' },
      {
        name: 'add',
        open: async () => {
          await page.getByRole('button', { name: 'Add', exact: true }).focus();
          await page.keyboard.press('Enter');
        },
        first: 'Add Bookmark',
        last: 'New Folder',
        returnsTo: 'Add',
      },
    ];
    for (const m of menus) {
      await m.open();
      await menu.waitFor();
      assert.equal(await focusIsInMenu(), true, `${m.name} menu has the focus`);
      await page.keyboard.press('ArrowDown');
      assert.equal(await activeText(), m.first, `${m.name} menu: arrow down`);
      await page.keyboard.press('ArrowUp');
      assert.equal(await activeText(), m.last, `${m.name} menu: arrow up wraps`);
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
      if (m.returnsTo) assert.equal(await focusedTestId(), m.returnsTo, `${m.name} menu gives the focus back`);
    }

    // Enter chooses the highlighted entry.
    await page.getByRole('button', { name: 'Add', exact: true }).focus();
    await page.keyboard.press('Enter');
    await menu.waitFor();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await dialog(page).getByRole('heading', { name: 'New Folder' }).waitFor();
    await page.keyboard.press('Escape');
    await dialog(page).waitFor({ state: 'detached' });

    // The row's menu reaches Edit with the keys, and the row has the focus again after Escape.
    await item(page, ids['Top two']).click({ button: 'right' });
    await menu.waitFor();
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await focusedTestId(), ids['Top two']);
    await item(page, ids['Top two']).click({ button: 'right' });
    await menu.waitFor();
    for (let i = 0; i < 3; i += 1) await page.keyboard.press('ArrowDown');
    assert.equal(await activeText(), 'Edit');
    await page.keyboard.press('Enter');
    await dialog(page).getByRole('heading', { name: 'Edit' }).waitFor();
    assert.equal(await dialog(page).getByRole('textbox').first().inputValue(), 'Top two');
  });

  it('leaves edit mode on every change of context, and never acts on items the list does not show', async () => {
    const { spaceId, ids } = await seedSpace(server, [
      { folder: 'A', children: [{ title: 'In A', tags: ['alpha'] }] },
      { folder: 'B', children: [{ title: 'In B' }] },
      { title: 'Fav one', favorite: true },
      { title: 'Fav two', favorite: true },
    ]);
    const page = await openPage(spaceId);
    const sent = [];
    page.on('request', (r) => {
      if (r.method() !== 'GET' && /\/api\/bookmarks\/(batch-delete|[^/]+\/move)$/.test(new URL(r.url()).pathname)) sent.push(r.url());
    });
    const count = page.getByTestId('selection-count');
    const selectOne = async (id) => {
      await page.getByRole('button', { name: 'Edit', exact: true }).click();
      await item(page, id).click();
      assert.equal((await count.innerText()).trim(), '1 selected');
    };
    const expectEditModeLeft = async (what) => {
      await page.getByRole('button', { name: 'Edit', exact: true }).waitFor({ timeout: 5000 }).catch(() => {
        throw new Error(`edit mode survived ${what}`);
      });
      assert.equal(await count.count(), 0, what);
    };

    const top = ['A', 'B', 'Fav one', 'Fav two'];
    await treeRow(page, ids.A).click();
    await waitForTitles(page, ['In A']);
    // [what changes the context, the item selected before it, what the list shows after it]
    const changes = [
      ['another folder', 'In A', () => treeRow(page, ids.B).click(), () => waitForTitles(page, ['In B'])],
      ['the path above the list', 'In B', () => page.getByRole('navigation', { name: 'breadcrumb' }).getByRole('button', { name: 'All Bookmarks' }).click(), () => waitForTitles(page, top)],
      ['a smart list', 'Fav one', () => sidebar(page).getByRole('button', { name: 'Recently Added' }).click(), () => expectBreadcrumb(page, 'Recently Added')],
      ['a tag', 'Fav one', () => tagRow(page, 'alpha').click(), () => waitForTitles(page, ['In A'])],
      ['All Bookmarks', 'In A', () => sidebar(page).getByRole('button', { name: 'All Bookmarks' }).click(), () => waitForTitles(page, top)],
    ];
    for (const [what, selected, change, shown] of changes) {
      await selectOne(ids[selected]);
      await change();
      await expectEditModeLeft(what);
      await shown();
    }

    // A reload that takes the selected item out of the list (unfavouriting it in the detail view of
    // Favorites) leaves nothing to act on: the count reads 0 and the actions are off.
    await sidebar(page).getByRole('button', { name: 'Favorites' }).click();
    await waitForCount(page, 2);
    await page.getByRole('button', { name: 'Detail' }).click();
    await selectOne(ids['Fav one']);
    await item(page, ids['Fav one']).getByRole('button', { name: 'Unfavorite' }).click();
    await waitForTitles(page, ['Fav two']);
    assert.equal((await count.innerText()).trim(), '0 selected');
    assert.equal(await page.getByRole('button', { name: 'Move to...' }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: 'Delete' }).isDisabled(), true);
    assert.deepEqual(sent, []);
  });

  it('renames, recolours and deletes tags; the shown tag follows a rename and a delete returns to its folder', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    const page = await openPage(spaceId);
    const sent = [];
    page.on('request', (r) => {
      if (/\/api\/bookmarks\/tags\//.test(new URL(r.url()).pathname) && r.method() !== 'GET') {
        sent.push({ method: r.method(), path: new URL(r.url()).pathname, body: r.postDataJSON() });
      }
    });
    await treeRow(page, ids.A).click();
    await waitForTitles(page, ['B', 'In A']);
    await tagRow(page, 'beta').click();
    await waitForCount(page, 2);

    const tagMenu = async (name) => {
      await tagRow(page, name).click({ button: 'right' });
      const menu = page.getByRole('menu');
      await menu.waitFor();
      return menu;
    };

    await (await tagMenu('beta')).getByRole('menuitem', { name: '重命名' }).click();
    await dialog(page).getByRole('textbox').fill('beta two');
    await dialog(page).getByRole('button', { name: '确定' }).click();
    await dialog(page).waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.querySelector('nav[aria-label=breadcrumb]')?.innerText.includes('beta two'));
    await expectBreadcrumb(page, 'Tag: beta two');
    assert.equal(await tagRow(page, 'beta two').getAttribute('aria-current'), 'true');
    await waitForCount(page, 2);
    assert.deepEqual(sent.at(-1), { method: 'POST', path: '/api/bookmarks/tags/rename', body: { spaceId, oldName: 'beta', newName: 'beta two' } });

    const tags = await (await fetch(server.url(`/api/bookmarks/tags?space_id=${spaceId}`), { headers: { 'X-API-Token': server.token } })).json();
    const tagId = tags.find((t) => t.name === 'beta two').id;
    const dot = () => tagRow(page, 'beta two').locator('span').first().evaluate((el) => getComputedStyle(el).backgroundColor);
    const menu = await tagMenu('beta two');
    await menu.getByRole('menuitem', { name: '更改颜色' }).click();
    await page.getByRole('button', { name: '#ef4444' }).click();
    await page.waitForFunction(() => {
      const row = document.querySelector('[data-tag="beta two"] span');
      return row && getComputedStyle(row).backgroundColor === 'rgb(239, 68, 68)';
    });
    assert.deepEqual(sent.at(-1), { method: 'PATCH', path: `/api/bookmarks/tags/${tagId}`, body: { color: '#ef4444', spaceId } });
    await (await tagMenu('beta two')).getByRole('menuitem', { name: '更改颜色' }).click();
    await page.getByRole('button', { name: '自动颜色' }).click();
    await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-tag="beta two"] span')).backgroundColor !== 'rgb(239, 68, 68)');
    assert.deepEqual(sent.at(-1), { method: 'PATCH', path: `/api/bookmarks/tags/${tagId}`, body: { color: '', spaceId } });
    assert.notEqual(await dot(), 'rgb(239, 68, 68)');

    // Deleting another tag leaves the context alone.
    await (await tagMenu('gamma')).getByRole('menuitem', { name: '删除' }).click();
    await dialog(page).getByRole('button', { name: 'Delete' }).click();
    await tagRow(page, 'gamma').waitFor({ state: 'detached' });
    await expectBreadcrumb(page, 'Tag: beta two');

    const folderList = page.waitForRequest(isPath(`/api/folders/${ids.A}/children`));
    await (await tagMenu('beta two')).getByRole('menuitem', { name: '删除' }).click();
    await dialog(page).getByText('This tag is linked to 2 bookmarks.', { exact: false }).waitFor();
    await dialog(page).getByRole('button', { name: 'Delete' }).click();
    await folderList;
    await waitForTitles(page, ['B', 'In A']);
    await expectBreadcrumb(page, 'All Bookmarks / A');
    assert.deepEqual(sent.at(-1), { method: 'POST', path: '/api/bookmarks/tags/delete', body: { spaceId, name: 'beta two' } });
  });
});
