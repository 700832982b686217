// Screenshots of the failures the bookmarks page tells in its own words, in both themes and both
// languages: a failed search, folders that could not be read beside a list that failed with the
// server's text, a dialog's failed request or a folder gone from under it, the path of a folder
// whose own read failed, a space deleted elsewhere while a bookmark is added to it, and a move of
// several items one of which went.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { item, sidebar, treeRow, waitForTitles } from './lib/bookmarks-page.mjs';
import { dialog, openAdd, selectInEditMode } from './lib/dialogs-page.mjs';
import { useFaultProxy } from './lib/fault-proxy.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { LOOKS, overflowing, setLook, shoot } from './lib/looks.mjs';
import { openSearchPage, searchFailure, SEARCH_FAILURES } from './lib/search-box.mjs';
import { seedSpace } from './lib/seed.mjs';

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
    edit: 'Edit',
    moveTo: 'Move to...',
    moveTitle: 'Move To',
    move: 'Move',
    someGone: 'the others were moved.',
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
    edit: '编辑',
    moveTo: '移动到...',
    moveTitle: '移动到',
    move: '移动',
    someGone: '其余已移动。',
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
      const { spaceId, ids, api } = await seedSpace(server, [{ folder: 'Target' }, { title: 'one' }, { title: 'two' }]);
      await page.evaluate((id) => localStorage.setItem('quorvelline-space', JSON.stringify({ state: { currentSpaceId: id }, version: 0 })), spaceId);
      await setLook(page, look);
      await waitForTitles(page, ['Target', 'one', 'two']);
      await selectInEditMode(page, [ids.one, ids.two], words.edit);
      await page.getByRole('toolbar').getByRole('button', { name: words.moveTo }).click();
      const move = dialog(page, words.moveTitle);
      await move.getByRole('option', { name: 'Target' }).click();
      await api.delete(`/bookmarks/${ids.two}`);
      await move.getByRole('button', { name: words.move, exact: true }).click();
      await page.locator('[data-sonner-toast]', { hasText: words.someGone }).waitFor({ timeout: 10_000 });
      await waitForTitles(page, ['Target']);
      await shoot(page, 'move-some-gone', look);
    }
  });
});
