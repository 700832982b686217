// Screenshots of the failures the bookmarks page tells in its own words, in both themes and both
// languages: a failed search, folders that could not be read beside a list that failed with the
// server's text, a dialog's failed request or a folder gone from under it, the path of a folder
// whose own read failed, the path and the list both cut off by one outage, a space deleted elsewhere
// while a bookmark is added to it or while a tag dialog of it is open, and a move of several items
// one of which went (with another that failed otherwise).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { item, sidebar, tagRow, treeRow, waitForTitles } from './lib/bookmarks-page.mjs';
import { dialog, openAdd, selectInEditMode } from './lib/dialogs-page.mjs';
import { useFaultProxy } from './lib/fault-proxy.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { LOOKS, overflowing, setLook, shoot } from './lib/looks.mjs';
import { openSearchPage, searchFailure, SEARCH_FAILURES } from './lib/search-box.mjs';
import { seedSpace, selectSpace } from './lib/seed.mjs';

const server = useServer();
const proxy = useFaultProxy(server);

const LOCKED = { status: 500, contentType: 'application/json', body: '{"code":"DATABASE_ERROR","message":"database is locked"}' };
const WORDS = {
  en: {
    add: 'Add',
    addBookmark: 'Add Bookmark',
    title: /^Title/,
    expired: 'Quorvelline has restarted since this page was opened.',
    failed: 'Operation failed',
    gone: 'no longer exists. Choose another folder.',
    folders: 'while the folders were loading',
    list: 'Failed to load bookmarks',
    expand: 'Expand',
    pathCut: 'The connection was lost while the path was loading.',
    pathServer: 'The path could not be read.',
    spaceGone: 'no longer exists. Add again to save into',
    tagSpaceGone: 'no longer exists; it may have been deleted elsewhere.',
    deleteTag: 'Delete Tag',
    delete: 'Delete',
    listCut: 'The connection to Quorvelline was lost while the bookmarks were loading.',
    edit: 'Edit',
    moveTo: 'Move to...',
    moveTitle: 'Move To',
    move: 'Move',
    someGone: 'the others were moved.',
    moveRest: 'Move again sends only the rest.',
  },
  zh: {
    add: '添加',
    addBookmark: '添加书签',
    title: /^标题/,
    expired: '打开此页面后 Quorvelline 已重新启动',
    failed: '操作失败',
    gone: '已不存在，请选择其他文件夹。',
    folders: '加载文件夹时',
    list: '加载书签失败',
    expand: '展开',
    pathCut: '加载路径时连接中断了。',
    pathServer: '无法读取路径。',
    spaceGone: '已不存在。再次添加即保存到',
    tagSpaceGone: '已不存在，可能已在别处被删除。',
    deleteTag: '删除标签',
    delete: '删除',
    listCut: '加载书签时与 Quorvelline 的连接中断了。',
    edit: '编辑',
    moveTo: '移动到...',
    moveTitle: '移动到',
    move: '移动',
    someGone: '其余已移动。',
    moveRest: '再次移动只发送其余项目。',
  },
};

describe('failure looks', () => {
  it('a failed search', async () => {
    const { spaceId } = await seedSpace(server, [{ title: 'Findable page' }]);
    const { page, box } = await openSearchPage(proxy, spaceId);
    for (const look of LOOKS) {
      const words = SEARCH_FAILURES[look.language];
      await setLook(page, look);
      await page.getByTestId('space-selector').waitFor();
      for (const [screen, fault, text] of [
        ['search-failed-connection', 'refuse', words.connection],
        ['search-failed-expired', 'staleToken', words.expired],
      ]) {
        proxy.spoil('/api/bookmarks/search', fault, { times: 1 });
        await searchFailure(page, box, 'findable', text);
        assert.deepEqual(await page.evaluate(overflowing, 'header *'), [], `${screen} ${look.language}`);
        await shoot(page, screen, look);
      }
      await page.route('**/api/bookmarks/search?*', (route) => route.fulfill(LOCKED), { times: 1 });
      await searchFailure(page, box, 'findable', words.failed);
      await shoot(page, 'search-failed-server', look);
    }
  });

  it('folders that could not be read, beside a list that failed with the server text', async () => {
    const { spaceId } = await seedSpace(server, [{ folder: 'Never shown' }, { title: 'Top one', tags: ['alpha'] }]);
    const page = await newPage({ spaceId });
    proxy.spoil('/api/bookmarks/tree', 'cut');
    await page.route('**/api/folders/root/children?*', (route) => route.fulfill(LOCKED));
    await page.goto(proxy.url('/'));
    for (const look of LOOKS) {
      const words = WORDS[look.language];
      await setLook(page, look);
      await sidebar(page).getByRole('alert').filter({ hasText: words.folders }).waitFor({ timeout: 15_000 });
      await page.getByRole('alert').filter({ hasText: words.list }).waitFor();
      assert.deepEqual(await page.evaluate(overflowing, 'aside *'), [], look.language);
      await shoot(page, 'folders-and-list-failed', look);
    }
  });

  it('a dialog whose request failed, or whose folder went', async () => {
    const { spaceId, ids, api } = await seedSpace(server, [{ folder: 'Stays' }, { title: 'loose' }]);
    const page = await newPage({ spaceId });
    await page.goto(proxy.url('/'));
    for (const look of LOOKS) {
      const words = WORDS[look.language];
      // A folder that another client deletes once it is open here, before a bookmark is added into it.
      const doomed = await api.post('/bookmarks', { spaceId, parentId: null, title: `Deleted elsewhere (${look.language}-${look.theme})`, isFolder: true });
      await setLook(page, look);
      await item(page, ids.loose).waitFor();
      const add = await openAdd(page, words.addBookmark, words.add);
      await add.getByRole('textbox', { name: words.title }).fill('A bookmark typed before the failure');
      await add.getByRole('textbox', { name: /^URL/ }).fill('https://example.com/typed');

      proxy.spoil('/api/bookmarks', 'staleToken', { times: 1, method: 'POST' });
      await add.getByRole('button', { name: words.add, exact: true }).click();
      await add.getByRole('alert').filter({ hasText: words.expired }).waitFor();
      await shoot(page, 'dialog-failed-expired', look);

      let locked = false;
      await page.route('**/api/bookmarks', (route) => {
        if (locked || route.request().method() !== 'POST') return route.fallback();
        locked = true;
        return route.fulfill(LOCKED);
      });
      await add.getByRole('button', { name: words.add, exact: true }).click();
      await add.getByRole('alert').filter({ hasText: words.failed }).waitFor();
      await shoot(page, 'dialog-failed-server', look);
      await page.keyboard.press('Escape');
      await add.waitFor({ state: 'detached' });

      await treeRow(page, doomed.id).click();
      await page.getByRole('navigation', { name: 'breadcrumb' }).getByText(doomed.title).waitFor();
      await api.delete(`/bookmarks/${doomed.id}`);
      const again = await openAdd(page, words.addBookmark, words.add);
      await again.getByRole('textbox', { name: words.title }).fill('A bookmark for a gone folder');
      await again.getByRole('textbox', { name: /^URL/ }).fill('https://example.com/gone');
      await again.getByRole('button', { name: words.add, exact: true }).click();
      await again.getByRole('alert').filter({ hasText: words.gone }).waitFor();
      await page.locator('[data-sonner-toast]').waitFor();
      await shoot(page, 'dialog-folder-gone', look);
      await page.keyboard.press('Escape');
      await dialog(page, words.addBookmark).waitFor({ state: 'detached' });
      await treeRow(page, ids.Stays).waitFor();
    }
  });

  it('the path of a folder whose own read failed', async () => {
    const { spaceId, ids } = await seedSpace(server, [
      { folder: 'Reading list of the whole quarter', children: [{ folder: 'Articles to read again', children: [{ title: 'deep' }] }] },
    ]);
    const outer = ids['Reading list of the whole quarter'];
    const inner = ids['Articles to read again'];
    const page = await newPage({ spaceId });
    await page.goto(proxy.url('/'));
    for (const look of LOOKS) {
      const words = WORDS[look.language];
      await setLook(page, look);
      await treeRow(page, outer).getByRole('button', { name: words.expand }).click();
      await treeRow(page, inner).click();
      await waitForTitles(page, ['deep']);
      await page.getByRole('navigation', { name: 'breadcrumb' }).getByText('Articles to read again').waitFor();
      for (const [screen, spoil, said] of [
        ['path-failed-server', () => page.route(`**/api/bookmarks/${inner}`, (route) => route.fulfill(LOCKED), { times: 1 }), words.pathServer],
        ['path-failed-connection', () => proxy.spoil(`/api/bookmarks/${inner}`, 'refuse', { times: 1 }), words.pathCut],
      ]) {
        await spoil();
        await treeRow(page, inner).click();
        await page.getByTestId('path-failure').getByRole('alert').filter({ hasText: said }).waitFor({ timeout: 10_000 });
        assert.deepEqual(await page.evaluate(overflowing, 'main *'), [], `${screen} ${look.language} ${look.theme}`);
        await shoot(page, screen, look);
      }
    }
  });

  it('the path and the list both cut off by one outage', async () => {
    const { spaceId, ids } = await seedSpace(server, [{ folder: 'Reading list of the whole quarter', children: [{ title: 'deep' }] }]);
    const folder = ids['Reading list of the whole quarter'];
    const page = await newPage({ spaceId });
    await page.goto(proxy.url('/'));
    for (const look of LOOKS) {
      const words = WORDS[look.language];
      await setLook(page, look);
      await treeRow(page, folder).click();
      await waitForTitles(page, ['deep']);
      proxy.spoil(`/api/bookmarks/${folder}`, 'refuse', { times: 1 });
      proxy.spoil(`/api/folders/${folder}/children`, 'refuse', { times: 1 });
      await treeRow(page, folder).click();
      await page.getByRole('alert').filter({ hasText: words.listCut }).waitFor({ timeout: 10_000 });
      const pathCut = () => proxy.hits.filter((h) => h.path === `/api/bookmarks/${folder}`).length;
      for (let i = 0; i < 100 && pathCut() < LOOKS.indexOf(look) + 1; i += 1) await page.waitForTimeout(50);
      // One notice for both: the path keeps its names, without a line of its own.
      assert.equal(await page.getByTestId('path-failure').count(), 0, `${look.language} ${look.theme}`);
      assert.deepEqual(await page.evaluate(overflowing, 'main *'), [], `${look.language} ${look.theme}`);
      await shoot(page, 'path-and-list-connection-lost', look);
    }
  });

  it('a tag dialog of a space deleted elsewhere', async () => {
    const page = await newPage();
    await page.goto(proxy.url('/'));
    for (const look of LOOKS) {
      const words = WORDS[look.language];
      for (const [screen, entry, title, button] of [
        ['dialog-delete-tag-space-gone', '删除', words.deleteTag, words.delete],
        ['dialog-rename-tag-space-gone', '重命名', '重命名标签', '确定'],
      ]) {
        const name = `Reading list for the long winter evenings (${look.language}-${look.theme})`;
        const tag = `evenings-${look.language}-${look.theme}`;
        const { spaceId, api } = await seedSpace(server, [{ title: 'in the space', tags: [tag] }], { name });
        await setLook(page, look);
        await page.getByTestId('space-selector').click();
        await page.getByRole('menuitem', { name }).click();
        await tagRow(page, tag).click({ button: 'right' });
        await page.getByRole('menuitem', { name: entry, exact: true }).click();
        const box = dialog(page, title);
        if (entry === '重命名') await box.getByRole('textbox').fill(`${tag} renamed`);
        await api.delete(`/spaces/${spaceId}`);
        await box.getByRole('button', { name: button, exact: true }).click();
        await box.getByRole('alert').filter({ hasText: words.tagSpaceGone }).waitFor({ timeout: 10_000 });
        await page.locator('[data-sonner-toast]').first().waitFor();
        assert.deepEqual(await page.evaluate(overflowing, '[role=dialog] *'), [], `${screen} ${look.language} ${look.theme}`);
        await shoot(page, screen, look);
        await page.keyboard.press('Escape');
        await box.waitFor({ state: 'detached' });
      }
    }
  });

  it('a space deleted elsewhere while a bookmark is added to it', async () => {
    const page = await newPage();
    await page.goto(proxy.url('/'));
    for (const look of LOOKS) {
      const words = WORDS[look.language];
      const name = `Research (${look.language}-${look.theme})`;
      const { spaceId, api } = await seedSpace(server, [{ title: 'in the space' }], { name });
      await setLook(page, look);
      await page.getByTestId('space-selector').click();
      await page.getByRole('menuitem', { name }).click();
      await waitForTitles(page, ['in the space']);
      const add = await openAdd(page, words.addBookmark, words.add);
      await add.getByRole('textbox', { name: words.title }).fill('A bookmark typed for the space');
      await add.getByRole('textbox', { name: /^URL/ }).fill('https://example.com/typed');
      await api.delete(`/spaces/${spaceId}`);
      await add.getByRole('button', { name: words.add, exact: true }).click();
      await add.getByRole('alert').filter({ hasText: words.spaceGone }).waitFor({ timeout: 10_000 });
      await page.locator('[data-sonner-toast]').waitFor();
      assert.deepEqual(await page.evaluate(overflowing, '[role=dialog] *'), [], `${look.language} ${look.theme}`);
      await shoot(page, 'dialog-space-gone', look);
      await page.keyboard.press('Escape');
      await dialog(page, words.addBookmark).waitFor({ state: 'detached' });
    }
  });

  it('a move of several items one of which went', async () => {
    const page = await newPage();
    await page.goto(proxy.url('/'));
    for (const look of LOOKS) {
      const words = WORDS[look.language];
      const { spaceId, ids, api } = await seedSpace(server, [{ folder: 'Target' }, ...['one', 'two', 'three', 'four', 'five'].map((title) => ({ title }))]);
      // Chosen as each later load starts (the latest script added runs last): a write into the running
      // page's storage can be overwritten by the page's own, still on its way.
      await page.addInitScript(selectSpace, spaceId);
      await setLook(page, look);
      await waitForTitles(page, ['Target', 'one', 'two', 'three', 'four', 'five']);
      await selectInEditMode(page, [ids.one, ids.two], words.edit);
      await page.getByRole('toolbar').getByRole('button', { name: words.moveTo }).click();
      const move = dialog(page, words.moveTitle);
      await move.getByRole('option', { name: 'Target' }).click();
      await api.delete(`/bookmarks/${ids.two}`);
      await move.getByRole('button', { name: words.move, exact: true }).click();
      await page.locator('[data-sonner-toast]', { hasText: words.someGone }).waitFor({ timeout: 10_000 });
      await waitForTitles(page, ['Target', 'three', 'four', 'five']);
      await shoot(page, 'move-some-gone', look);

      // One moves, one went, one fails otherwise: the dialog says why, and what became of the others.
      await selectInEditMode(page, [ids.three, ids.four, ids.five], words.edit);
      await page.getByRole('toolbar').getByRole('button', { name: words.moveTo }).click();
      await move.getByRole('option', { name: 'Target' }).click();
      await api.delete(`/bookmarks/${ids.four}`);
      proxy.spoil(`/api/bookmarks/${ids.five}/move`, 'refuse', { times: 1, method: 'POST' });
      await move.getByRole('button', { name: words.move, exact: true }).click();
      await move.getByRole('alert').filter({ hasText: words.moveRest }).waitFor({ timeout: 10_000 });
      assert.deepEqual(await page.evaluate(overflowing, '[role=dialog] *'), [], `${look.language} ${look.theme}`);
      await shoot(page, 'move-mixed-failure', look);
      await page.keyboard.press('Escape');
      await move.waitFor({ state: 'detached' });
    }
  });
});
