// Screenshots of what another client's folder changes bring to the bookmarks page, in both languages
// and themes: the word that an opened folder is gone, and the choosers offering a folder made
// meanwhile.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { item, treeRow } from './lib/bookmarks-page.mjs';
import { contextAction, dialog, openAdd, openBookmarksPage } from './lib/dialogs-page.mjs';
import { useServer } from './lib/journey.mjs';
import { LOOKS, overflowing, setLook, shoot } from './lib/looks.mjs';
import { seedSpace } from './lib/seed.mjs';

const server = useServer();

const WORDS = {
  en: { moveTo: 'Move to...', moveTitle: 'Move To', cancel: 'Cancel', add: 'Add', addBookmark: 'Add Bookmark', gone: (t) => `The folder "${t}" no longer exists` },
  zh: { moveTo: '移动到...', moveTitle: '移动到', cancel: '取消', add: '添加', addBookmark: '添加书签', gone: (t) => `文件夹「${t}」已不存在` },
};

describe('folder list looks', () => {
  it('a gone folder and the choosers, in both languages and themes', async () => {
    const { spaceId, api, ids } = await seedSpace(server, [
      { folder: 'Projects', children: [{ folder: 'Archive' }] },
      { folder: 'Reading' },
      { title: 'A bookmark to move' },
    ]);
    const { page } = await openBookmarksPage(server, spaceId);
    const makeFolder = (title) => api.post('/bookmarks', { spaceId, parentId: null, title, isFolder: true });
    for (const look of LOOKS) {
      const words = WORDS[look.language];
      const name = `${look.language}-${look.theme}`;
      const doomed = await makeFolder(`A folder deleted elsewhere (${name})`);
      await setLook(page, look);
      await treeRow(page, doomed.id).waitFor();

      const forMove = await makeFolder(`Made in another tab (${name})`);
      await contextAction(page, ids['A bookmark to move'], words.moveTo);
      const move = dialog(page, words.moveTitle);
      await move.getByRole('option', { name: forMove.title }).waitFor();
      await shoot(page, 'folder-move-chooser', look);
      await move.getByRole('button', { name: words.cancel }).click();
      await move.waitFor({ state: 'detached' });

      const forSelect = await makeFolder(`Made for the select (${name})`);
      const add = await openAdd(page, words.addBookmark, words.add);
      await add.waitFor();
      // An opening shares a folder read already on its way, which may have left before the folder was
      // made: a menu that still lacks it after a while is closed and opened again, which reads anew.
      const menu = page.getByRole('menu');
      const madeRow = menu.getByRole('menuitem', { name: forSelect.title });
      for (let tries = 1; ; tries += 1) {
        // An Escape that found no menu open (a click a loaded machine lost) closed the dialog instead.
        if (!(await add.isVisible())) await (await openAdd(page, words.addBookmark, words.add)).waitFor();
        await add.getByTestId('folder-select').click();
        try {
          await madeRow.waitFor({ timeout: 5000 });
          break;
        } catch (err) {
          if (tries === 5) throw err;
          if (await menu.isVisible()) await page.keyboard.press('Escape');
          await menu.waitFor({ state: 'detached' });
        }
      }
      await shoot(page, 'folder-select-chooser', look);
      await page.keyboard.press('Escape');
      await add.getByRole('button', { name: words.cancel }).click();
      await add.waitFor({ state: 'detached' });

      await api.delete(`/bookmarks/${doomed.id}`);
      await treeRow(page, doomed.id).click();
      await page.locator('[data-sonner-toast]', { hasText: words.gone(doomed.title) }).waitFor();
      await treeRow(page, doomed.id).waitFor({ state: 'detached' });
      await item(page, ids['A bookmark to move']).waitFor();
      assert.deepEqual(await page.evaluate(overflowing, '[data-sonner-toast] *'), [], name);
      await shoot(page, 'folder-gone', look);

      // The next look starts from the same folders.
      for (const made of [forMove, forSelect]) await api.delete(`/bookmarks/${made.id}`);
    }
  });
});
