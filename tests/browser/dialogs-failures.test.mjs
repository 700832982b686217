// Journeys of the dialogs' failed writes: told in the page's language (the server's own text only as a
// detail), and a write into a folder or of an item that another client deleted meanwhile.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { expectBreadcrumb, item, tagRow, treeRow, waitForTitles } from './lib/bookmarks-page.mjs';
import { contextAction, dialog, openAdd, openBookmarksPage, selectInEditMode } from './lib/dialogs-page.mjs';
import { useFaultProxy } from './lib/fault-proxy.mjs';
import { useServer } from './lib/journey.mjs';
import { seedInto, seedSpace } from './lib/seed.mjs';

const server = useServer();
const proxy = useFaultProxy(server);

const WORDS = {
  en: {
    connection: 'The connection to Quorvelline was lost before the request was answered.',
    answer: (status) => `The request could not be completed: an unexpected answer came back (HTTP ${status}).`,
    expired: 'Quorvelline has restarted since this page was opened. Reload the page to go on.',
    reload: 'Reload page',
    operationFailed: 'Operation failed',
    deleteFailed: 'Failed to delete',
    folderGone: (title) => `The folder "${title}" no longer exists. Choose another folder.`,
    itemGone: 'This item no longer exists; it may have been deleted elsewhere.',
    itemsGone: (count) => `${count} of these items no longer exist; they may have been deleted elsewhere.`,
    someGone: (count) => `${count} of these items no longer ${count === 1 ? 'exists' : 'exist'}; the others were moved.`,
    partly: ['1 of these items was moved.', '1 of these items no longer exists.', 'Move again sends only the rest.'],
    pageGone: (title) => `The folder "${title}" no longer exists`,
    spaceGone: (name) => `The space "${name}" no longer exists; it may have been deleted elsewhere.`,
    chooserSpaceGone: (name) => `The space "${name}" no longer exists`,
    loading: 'Loading...',
    deleteTag: 'Delete Tag',
    root: 'All Bookmarks',
    rootChoice: 'Root',
    edit: 'Edit',
    editTitle: 'Edit',
    save: 'Save',
    add: 'Add',
    addBookmark: 'Add Bookmark',
    delete: 'Delete',
    deleteTitle: 'Confirm Delete',
    moveTo: 'Move to...',
    moveTitle: 'Move To',
    move: 'Move',
    cancel: 'Cancel',
    title: /^Title/,
    newSpace: 'New Space',
    create: 'Create',
    name: 'Name',
  },
  zh: {
    connection: '请求得到应答之前与 Quorvelline 的连接中断了。',
    answer: (status) => `无法完成请求：收到了意外的应答（HTTP ${status}）。`,
    expired: '打开此页面后 Quorvelline 已重新启动，请重新加载页面后继续。',
    reload: '重新加载页面',
    operationFailed: '操作失败',
    deleteFailed: '删除失败',
    folderGone: (title) => `文件夹「${title}」已不存在，请选择其他文件夹。`,
    itemGone: '此项目已不存在，可能已在别处被删除。',
    itemsGone: (count) => `其中 ${count} 项已不存在，可能已在别处被删除。`,
    someGone: (count) => `其中 ${count} 项已不存在，其余已移动。`,
    partly: ['其中 1 项已移动。', '其中 1 项已不存在。', '再次移动只发送其余项目。'],
    pageGone: (title) => `文件夹「${title}」已不存在`,
    spaceGone: (name) => `空间「${name}」已不存在，可能已在别处被删除。`,
    chooserSpaceGone: (name) => `空间「${name}」已不存在`,
    loading: '加载中...',
    deleteTag: '删除标签',
    root: '全部书签',
    rootChoice: '根目录',
    edit: '编辑',
    editTitle: '编辑',
    save: '保存',
    add: '添加',
    addBookmark: '添加书签',
    delete: '删除',
    deleteTitle: '确认删除',
    moveTo: '移动到...',
    moveTitle: '移动到',
    move: '移动',
    cancel: '取消',
    title: /^标题/,
    newSpace: '新建空间',
    create: '创建',
    name: '名称',
  },
};

const DATABASE_LOCKED = '{"code":"DATABASE_ERROR","message":"database is locked"}';

/**
 * Waits (bounded) for the failure of `box` saying `text`, and gives back its text and buttons; on a
 * timeout, says what the dialog showed instead.
 */
async function dialogFailure(box, text) {
  const alert = box.getByRole('alert').filter({ hasText: text.split('\n')[0] });
  try {
    await alert.waitFor({ timeout: 10_000 });
  } catch (err) {
    throw new Error(`${err.message}\nshown instead: ${JSON.stringify(await box.getByRole('alert').allInnerTexts())}`);
  }
  return {
    text: (await alert.innerText()).trim(),
    buttons: await alert.locator('..').getByRole('button').allInnerTexts(),
  };
}

/** What `locator` shows once it shows `want`, or what it still shows after `ms`. */
async function settledText(locator, want, ms = 5_000) {
  const until = Date.now() + ms;
  let shown = (await locator.innerText()).trim();
  while (shown !== want && Date.now() < until) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    shown = (await locator.innerText()).trim();
  }
  return shown;
}

/** Makes the next `method` request of `path` fail with `fault`: one of the proxy's, or the server's "database is locked". */
async function spoilWrite(page, method, path, fault) {
  if (fault !== 'database') {
    proxy.spoil(path, fault, { times: 1, method });
    return;
  }
  let used = false;
  await page.route(
    (url) => url.pathname === path,
    (route) => {
      if (used || route.request().method() !== method) return route.fallback();
      used = true;
      return route.fulfill({ status: 500, contentType: 'application/json', body: DATABASE_LOCKED });
    },
  );
}

describe('dialog failures', () => {
  for (const language of ['en', 'zh']) {
    const words = WORDS[language];
    // Each fault, what the dialog says, and the buttons beside the words.
    const faults = (fallback) => [
      ['refuse', words.connection, []],
      ['html502', words.answer(502), []],
      ['database', `${fallback}\ndatabase is locked`, []],
      ['staleToken', words.expired, [words.reload]],
    ];

    it(`tells in ${language} why a save, a move, a delete or a new space failed, and keeps what was typed`, async () => {
      const { spaceId, ids, api } = await seedSpace(server, [{ folder: 'Target' }, { title: 'Keep me' }, { title: 'Delete me' }]);
      const { page } = await openBookmarksPage(proxy, spaceId, { settings: { language } });
      await item(page, ids['Keep me']).waitFor();

      // Edit and Save.
      await contextAction(page, ids['Keep me'], words.edit);
      const edit = dialog(page, words.editTitle);
      await edit.getByRole('textbox', { name: words.title }).fill('Changed here');
      for (const [fault, text, buttons] of faults(words.operationFailed)) {
        await spoilWrite(page, 'PATCH', `/api/bookmarks/${ids['Keep me']}`, fault);
        await edit.getByRole('button', { name: words.save, exact: true }).click();
        assert.deepEqual(await dialogFailure(edit, text), { text, buttons }, `save, ${fault}`);
        assert.equal(await edit.getByRole('textbox', { name: words.title }).inputValue(), 'Changed here', fault);
      }
      await edit.getByRole('button', { name: words.save, exact: true }).click();
      await edit.waitFor({ state: 'detached' });
      assert.equal((await api.get(`/bookmarks/${ids['Keep me']}`)).title, 'Changed here');

      // Move.
      await contextAction(page, ids['Keep me'], words.moveTo);
      const move = dialog(page, words.moveTitle);
      await move.getByRole('option', { name: 'Target' }).click();
      for (const [fault, text, buttons] of faults(words.operationFailed)) {
        await spoilWrite(page, 'POST', `/api/bookmarks/${ids['Keep me']}/move`, fault);
        await move.getByRole('button', { name: words.move, exact: true }).click();
        assert.deepEqual(await dialogFailure(move, text), { text, buttons }, `move, ${fault}`);
      }
      await move.getByRole('button', { name: words.cancel }).click();
      await move.waitFor({ state: 'detached' });

      // Delete.
      await contextAction(page, ids['Delete me'], words.delete);
      const remove = dialog(page, words.deleteTitle);
      for (const [fault, text, buttons] of faults(words.deleteFailed)) {
        await spoilWrite(page, 'DELETE', `/api/bookmarks/${ids['Delete me']}`, fault);
        await remove.getByRole('button', { name: words.delete, exact: true }).click();
        assert.deepEqual(await dialogFailure(remove, text), { text, buttons }, `delete, ${fault}`);
      }
      await remove.getByRole('button', { name: words.cancel }).click();
      await remove.waitFor({ state: 'detached' });

      // A new space.
      await page.getByTestId('space-selector').click();
      await page.getByRole('menuitem', { name: words.newSpace }).click();
      const space = dialog(page, words.newSpace);
      await space.getByLabel(words.name).fill(`Space typed in ${language}`);
      for (const [fault, text, buttons] of faults(words.operationFailed)) {
        await spoilWrite(page, 'POST', '/api/spaces', fault);
        await space.getByRole('button', { name: words.create, exact: true }).click();
        assert.deepEqual(await dialogFailure(space, text), { text, buttons }, `new space, ${fault}`);
        assert.equal(await space.getByLabel(words.name).inputValue(), `Space typed in ${language}`, fault);
      }

      // The reload that the words offer brings the page back.
      proxy.spoil('/api/spaces', 'staleToken', { times: 1, method: 'POST' });
      await space.getByRole('button', { name: words.create, exact: true }).click();
      const loaded = page.waitForEvent('load');
      await space.getByRole('button', { name: words.reload }).click();
      await loaded;
      await item(page, ids['Keep me']).waitFor();
    });

    it(`says in ${language} in the dialog and on the page that the folder or items written to are gone, and falls back to All Bookmarks`, async () => {
      const { spaceId, ids, api } = await seedSpace(server, [
        { folder: 'Doomed add' },
        { folder: 'Doomed edit', children: [{ title: 'stale edit' }] },
        { folder: 'Doomed move', children: [{ title: 'stale move 1' }, { title: 'stale move 2' }] },
        { folder: 'Doomed delete', children: [{ title: 'stale delete' }] },
        { title: 'loose' },
      ]);
      const { page } = await openBookmarksPage(server, spaceId, { settings: { language } });
      const top = ['Doomed add', 'Doomed edit', 'Doomed move', 'Doomed delete', 'loose'];
      await waitForTitles(page, top);
      /** Opens the folder, then another client deletes it. */
      const openThenDelete = async (name, titles) => {
        await treeRow(page, ids[name]).click();
        await expectBreadcrumb(page, `${words.root} / ${name}`);
        await waitForTitles(page, titles);
        await api.delete(`/bookmarks/${ids[name]}`);
        top.splice(top.indexOf(name), 1);
      };
      /** The page's notice that the open folder is gone, and the top level in its place. */
      const fellBack = async (name) => {
        await page.locator('[data-sonner-toast]', { hasText: words.pageGone(name) }).waitFor({ timeout: 10_000 });
        await expectBreadcrumb(page, words.root);
        await treeRow(page, ids[name]).waitFor({ state: 'detached' });
      };

      // Adding into it: the dialog keeps what was typed and offers the top level instead.
      await openThenDelete('Doomed add', []);
      const add = await openAdd(page, words.addBookmark, words.add);
      await add.getByRole('textbox', { name: words.title }).fill('Typed for a gone folder');
      await add.getByRole('textbox', { name: /^URL/ }).fill('https://example.com/typed');
      await add.getByRole('button', { name: words.add, exact: true }).click();
      const said = words.folderGone('Doomed add');
      assert.deepEqual(await dialogFailure(add, said), { text: said, buttons: [] });
      await fellBack('Doomed add');
      assert.equal(await add.getByTestId('folder-select').innerText(), words.rootChoice);
      assert.equal(await add.getByRole('textbox', { name: words.title }).inputValue(), 'Typed for a gone folder');
      await add.getByRole('button', { name: words.add, exact: true }).click();
      await add.waitFor({ state: 'detached' });
      await waitForTitles(page, [...top, 'Typed for a gone folder']);
      top.push('Typed for a gone folder');

      // Editing a row of it.
      await openThenDelete('Doomed edit', ['stale edit']);
      await contextAction(page, ids['stale edit'], words.edit);
      const edit = dialog(page, words.editTitle);
      await edit.getByRole('textbox', { name: words.title }).fill('Edited too late');
      await edit.getByRole('button', { name: words.save, exact: true }).click();
      assert.deepEqual(await dialogFailure(edit, words.itemGone), { text: words.itemGone, buttons: [] });
      await fellBack('Doomed edit');
      await edit.getByRole('button', { name: words.cancel }).click();
      await edit.waitFor({ state: 'detached' });

      // Moving its rows.
      await openThenDelete('Doomed move', ['stale move 1', 'stale move 2']);
      await selectInEditMode(page, [ids['stale move 1'], ids['stale move 2']], words.edit);
      await page.getByRole('toolbar').getByRole('button', { name: words.moveTo }).click();
      const move = dialog(page, words.moveTitle);
      await move.getByRole('option', { name: words.rootChoice }).waitFor();
      await move.getByRole('button', { name: words.move, exact: true }).click();
      const gone = words.itemsGone(2);
      assert.deepEqual(await dialogFailure(move, gone), { text: gone, buttons: [] });
      await fellBack('Doomed move');
      await move.getByRole('button', { name: words.cancel }).click();
      await move.waitFor({ state: 'detached' });

      // Deleting a row of it: what was wanted is so already.
      await openThenDelete('Doomed delete', ['stale delete']);
      await contextAction(page, ids['stale delete'], words.delete);
      const remove = dialog(page, words.deleteTitle);
      await remove.getByRole('button', { name: words.delete, exact: true }).click();
      await remove.waitFor({ state: 'detached' });
      await fellBack('Doomed delete');
      await waitForTitles(page, top);
    });

    it(`writes in ${language} from a tag dialog into the space it was opened for: once another client deleted that space, pressing twice leaves the default space's tag of the same name alone`, async () => {
      const { api } = await seedSpace(server, []);
      const home = (await api.get('/spaces')).find((s) => s.isDefault);
      // Tags are the same in every space by name only: the default space holds one of each name too.
      const cases = [
        { kind: 'delete', tag: `shared-delete-${language}` },
        { kind: 'rename', tag: `shared-rename-${language}` },
      ];
      for (const { kind, tag } of cases) {
        const homeIds = await seedInto(api, home.id, null, [{ title: `home ${tag}`, tags: [tag] }]);
        const { spaceId, space } = await seedSpace(server, [{ title: `away ${tag}`, tags: [tag] }], { name: `Away ${tag}` });
        const { page, writes } = await openBookmarksPage(server, spaceId, { settings: { language } });
        await tagRow(page, tag).click({ button: 'right' });
        await page.getByRole('menuitem', { name: kind === 'delete' ? '删除' : '重命名', exact: true }).click();
        const box = kind === 'delete' ? dialog(page, words.deleteTag) : dialog(page, '重命名标签');
        const press = kind === 'delete' ? box.getByRole('button', { name: words.delete, exact: true }) : box.getByRole('button', { name: '确定' });
        if (kind === 'rename') await box.getByRole('textbox').fill(`${tag} renamed`);

        await api.delete(`/spaces/${spaceId}`);
        await press.click();
        await box.getByRole('alert').waitFor({ timeout: 10_000 });
        const shown = (await box.getByRole('alert').innerText()).trim();
        // The user tries again: nothing the dialog offers writes into the space now shown.
        await press.click({ force: true });
        if (kind === 'rename' && (await box.isVisible())) await box.getByRole('textbox').press('Enter');
        await page.waitForTimeout(500);
        const tagWrites = writes.filter((w) => w.path.startsWith('/api/bookmarks/tags/'));
        assert.deepEqual(tagWrites.map((w) => w.body.spaceId), [spaceId], kind);

        const homeTags = await api.get('/bookmarks/tags', { space_id: home.id });
        assert.deepEqual(homeTags.filter((t) => t.name.startsWith(tag)).map((t) => [t.name, t.count]), [[tag, 1]], kind);
        const tagged = await api.get('/bookmarks/by-tag', { space_id: home.id, tag });
        assert.deepEqual(tagged.map((b) => b.id), [homeIds[`home ${tag}`]], kind);
        assert.deepEqual((await api.get(`/bookmarks/${homeIds[`home ${tag}`]}`)).tags.map((t) => t.name), [tag], kind);
        // The dialog says why, and its button stays off.
        assert.equal(shown, words.spaceGone(space.name), kind);
        assert.equal(await box.getByRole('alert').innerText(), shown, kind);
        assert.equal(await press.isDisabled(), true, kind);

        await box.getByRole('button', { name: kind === 'delete' ? words.cancel : '取消' }).click();
        await box.waitFor({ state: 'detached' });
        await page.context().close();
      }
    });

    it(`says in ${language} in the folder chooser of an edit or a move dialog that the space it was opened for went, instead of loading for good`, async () => {
      const { spaceId, space, ids, api } = await seedSpace(server, [{ folder: 'Inside' }, { title: 'edited' }], { name: `Chooser ${language}` });
      const second = await seedSpace(server, [{ folder: 'Inside too' }, { title: 'moved' }], { name: `Chooser ${language} 2` });
      const { page, writes } = await openBookmarksPage(server, spaceId, { settings: { language } });
      await waitForTitles(page, ['Inside', 'edited']);
      const wentWords = words.spaceGone(space.name);
      const chooserWords = words.chooserSpaceGone(space.name);

      // Edit: the save finds the item gone with its space; the chooser says the space went.
      await contextAction(page, ids.edited, words.edit);
      const edit = dialog(page, words.editTitle);
      const select = edit.getByTestId('folder-select');
      assert.equal(await settledText(select, words.rootChoice), words.rootChoice);
      await api.delete(`/spaces/${spaceId}`);
      await edit.getByRole('button', { name: words.save, exact: true }).click();
      assert.deepEqual(await dialogFailure(edit, wentWords), { text: wentWords, buttons: [] });
      assert.equal(await settledText(select, chooserWords), chooserWords, 'edit dialog chooser');
      assert.equal(await select.isDisabled(), true);
      assert.equal(await edit.getByText(words.loading).count(), 0);
      assert.equal(await edit.getByRole('button', { name: words.save, exact: true }).isDisabled(), true);
      await edit.getByRole('button', { name: words.cancel }).click();
      await edit.waitFor({ state: 'detached' });

      // Move, opened in another space that then goes the same way.
      await page.getByTestId('space-selector').click();
      await page.getByRole('menuitem', { name: second.space.name }).click();
      await waitForTitles(page, ['Inside too', 'moved']);
      await contextAction(page, second.ids.moved, words.moveTo);
      const move = dialog(page, words.moveTitle);
      await move.getByRole('option', { name: 'Inside too' }).waitFor();
      await api.delete(`/spaces/${second.spaceId}`);
      await move.getByRole('button', { name: words.move, exact: true }).click();
      const moveWent = words.spaceGone(second.space.name);
      assert.deepEqual(await dialogFailure(move, moveWent), { text: moveWent, buttons: [] });
      const list = move.getByRole('listbox');
      assert.equal(await settledText(list, words.chooserSpaceGone(second.space.name)), words.chooserSpaceGone(second.space.name), 'move dialog chooser');
      assert.equal(await list.getByRole('option').count(), 0);
      assert.equal(await move.getByText(words.loading).count(), 0);
      assert.equal(await move.getByRole('button', { name: words.move, exact: true }).isDisabled(), true);
      await move.getByRole('button', { name: words.cancel }).click();
      await move.waitFor({ state: 'detached' });
      // Nothing was written into the space now shown.
      assert.deepEqual(
        writes.filter((w) => w.path.endsWith('/move')).map((w) => w.body.spaceId),
        [second.spaceId],
      );
    });

    it(`moves in ${language} the items still there when another client deleted one of them, says how many went, and moves again only what failed otherwise`, async () => {
      const titles = ['one', 'two', 'three', 'four', 'five', 'six'];
      const { spaceId, ids, api } = await seedSpace(server, [{ folder: 'Target' }, ...titles.map((title) => ({ title }))]);
      const { page, writes } = await openBookmarksPage(proxy, spaceId, { settings: { language } });
      await waitForTitles(page, ['Target', ...titles]);
      const moves = () => writes.filter((w) => w.path.endsWith('/move')).map((w) => w.path.split('/')[3]);
      const openMove = async (chosen) => {
        await selectInEditMode(page, chosen.map((t) => ids[t]), words.edit);
        await page.getByRole('toolbar').getByRole('button', { name: words.moveTo }).click();
        const move = dialog(page, words.moveTitle);
        await move.getByRole('option', { name: 'Target' }).click();
        return move;
      };

      // One of three went: the others move, the dialog closes and says how many went.
      let move = await openMove(['one', 'two', 'three']);
      await api.delete(`/bookmarks/${ids.two}`);
      await move.getByRole('button', { name: words.move, exact: true }).click();
      await move.waitFor({ state: 'detached' });
      await page.locator('[data-sonner-toast]', { hasText: words.someGone(1) }).waitFor({ timeout: 10_000 });
      await waitForTitles(page, ['Target', 'four', 'five', 'six']);
      assert.deepEqual(moves().sort(), [ids.one, ids.two, ids.three].sort());

      // One went and one failed otherwise: the failure is said with what became of the others, and
      // Move sends only that one again.
      move = await openMove(['four', 'five', 'six']);
      await api.delete(`/bookmarks/${ids.five}`);
      proxy.spoil(`/api/bookmarks/${ids.six}/move`, 'refuse', { times: 1, method: 'POST' });
      await move.getByRole('button', { name: words.move, exact: true }).click();
      const mixed = [words.connection, ...words.partly].join('\n');
      assert.deepEqual(await dialogFailure(move, mixed), { text: mixed, buttons: [] });
      await move.getByRole('button', { name: words.move, exact: true }).click();
      await move.waitFor({ state: 'detached' });
      await waitForTitles(page, ['Target']);
      assert.deepEqual(moves().slice(3, 6).sort(), [ids.four, ids.five, ids.six].sort());
      assert.deepEqual(moves().slice(6), [ids.six]);
      const inside = await api.get(`/folders/${ids.Target}/children`, { space_id: spaceId });
      // The moves of one press go out together, so they land in any order.
      assert.deepEqual(inside.map((b) => b.title).sort(), ['four', 'one', 'six', 'three']);
    });
  }
});
