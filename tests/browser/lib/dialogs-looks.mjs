// Screenshots of every bookmark and tag dialog in one language and both themes. One test file per
// language keeps each file well inside its time.
import { describe, it } from 'node:test';
import { item, tagRow } from './bookmarks-page.mjs';
import { contextAction, openBookmarksPage, tagBox } from './dialogs-page.mjs';
import { useServer } from './journey.mjs';
import { LOOKS, setLook, shoot } from './looks.mjs';
import { seedSpace } from './seed.mjs';

export function dialogLooks(language) {
  const server = useServer();
  describe('dialog looks', () => {
    it('every dialog, light and dark', async () => {
      await shootDialogs(server, LOOKS.filter((look) => look.language === language));
    });
  });
}

/** Opens every dialog in each look and saves a screenshot of it. */
async function shootDialogs(server, looks) {
  const { spaceId, ids, api } = await seedSpace(server, [
    {
      folder: 'Projects',
      children: [{ folder: '二〇二四年的长期项目与各种杂项归档', children: [{ folder: 'Deeply nested folder' }] }],
    },
    { folder: 'Reading' },
    {
      title: 'A bookmark whose title is long enough to wrap in the delete confirmation text of the dialog',
      tags: ['work', 'reading', '中文标签'],
      description: 'Something to read',
    },
    { title: 'Second', tags: ['work'] },
  ]);
  // A yellow tag, so the colour panel shows its tick on the palest swatch.
  const work = (await api.get('/bookmarks/tags', { space_id: spaceId })).find((t) => t.name === 'work');
  await api.patch(`/bookmarks/tags/${work.id}`, { color: '#eab308', spaceId });
  const long = ids['A bookmark whose title is long enough to wrap in the delete confirmation text of the dialog'];
  const { page } = await openBookmarksPage(server, spaceId);
  const tr = (en, zh) => (look) => (look.language === 'en' ? en : zh);
  for (const look of looks) {
    await setLook(page, look);
    await page.getByRole('toolbar').waitFor();
    await item(page, long).waitFor();

    // Add with the tag suggestions open.
    await page.getByRole('toolbar').getByRole('button', { name: tr('Add', '添加')(look), exact: true }).click();
    await page.getByRole('menuitem', { name: tr('Add Bookmark', '添加书签')(look) }).click();
    await tagBox(page).fill('re');
    await page.getByRole('listbox').waitFor();
    await shoot(page, 'dialog-add-bookmark-tags', look);
    await tagBox(page).press('Escape');
    await page.getByRole('dialog').getByRole('button', { name: tr('Add', '添加')(look), exact: true }).click();
    await page.getByRole('dialog').getByRole('alert').waitFor();
    await shoot(page, 'dialog-add-bookmark-error', look);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    // Edit with chips and the folder menu open.
    await contextAction(page, long, tr('Edit', '编辑')(look));
    await page.getByRole('dialog').getByTestId('folder-select').filter({ hasNotText: /Loading|加载中/ }).click();
    await page.getByRole('menuitem', { name: 'Projects' }).getByTestId('folder-chevron').click();
    await page.getByRole('menuitem', { name: /二〇二四/ }).getByTestId('folder-chevron').click();
    await shoot(page, 'dialog-edit-folder-menu', look);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    // Delete: one folder, then a long title.
    await contextAction(page, ids.Projects, tr('Delete', '删除')(look));
    await page.getByRole('dialog').waitFor();
    await shoot(page, 'dialog-delete-folder', look);
    await page.keyboard.press('Escape');
    await contextAction(page, long, tr('Delete', '删除')(look));
    await page.getByRole('dialog').waitFor();
    await shoot(page, 'dialog-delete-one', look);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    // Move with the tree opened.
    await contextAction(page, long, tr('Move to...', '移动到...')(look));
    const options = page.getByRole('dialog').getByRole('option');
    await options.nth(1).waitFor();
    await options.filter({ hasText: 'Projects' }).getByTestId('folder-chevron').click();
    await options.filter({ hasText: 'Reading' }).click();
    await shoot(page, 'dialog-move', look);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    // Several items with a folder among them.
    await page.getByRole('toolbar').getByRole('button', { name: tr('Edit', '编辑')(look), exact: true }).click();
    await item(page, ids.Reading).click();
    await item(page, long).click();
    await page.getByRole('toolbar').getByRole('button', { name: tr('Delete', '删除')(look) }).click();
    await page.getByRole('dialog').waitFor();
    await shoot(page, 'dialog-delete-several', look);
    await page.keyboard.press('Escape');
    await page.getByRole('toolbar').getByRole('button', { name: tr('Cancel', '取消')(look) }).click();

    // Tag menu with its colour panel, rename with an error, delete.
    await tagRow(page, 'work').click({ button: 'right' });
    await page.getByRole('menuitem', { name: '更改颜色' }).hover();
    await page.getByRole('button', { name: '自动颜色' }).waitFor();
    await shoot(page, 'tag-menu-colours', look);
    await page.keyboard.press('Escape');
    await tagRow(page, 'work').click({ button: 'right' });
    await page.getByRole('menuitem', { name: '重命名' }).click();
    await page.getByRole('dialog').getByLabel('新名称').fill('READING');
    await page.getByRole('dialog').getByRole('button', { name: '确定' }).click();
    await page.getByRole('dialog').getByRole('alert').waitFor();
    await shoot(page, 'tag-rename-error', look);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await tagRow(page, 'work').click({ button: 'right' });
    await page.getByRole('menuitem', { name: '删除' }).click();
    await page.getByRole('dialog').waitFor();
    await shoot(page, 'tag-delete', look);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
  }
}
