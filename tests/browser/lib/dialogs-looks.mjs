// Screenshots of every bookmark and tag dialog in one language and both themes. One test file per
// language keeps each file well inside its time.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { item, tagRow } from './bookmarks-page.mjs';
import { contextAction, openBookmarksPage, tagBox } from './dialogs-page.mjs';
import { newPage, useServer } from './journey.mjs';
import { LOOKS, overflowing, setLook, shoot } from './looks.mjs';
import { seedSpace } from './seed.mjs';

export function dialogLooks(language) {
  const server = useServer();
  describe('dialog looks', () => {
    it('every dialog, light and dark', async () => {
      await shootDialogs(server, LOOKS.filter((look) => look.language === language));
    });
    it('the edit and move dialogs of a space deleted elsewhere, light and dark', async () => {
      await shootSpaceGoneDialogs(server, LOOKS.filter((look) => look.language === language));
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

/**
 * The edit and move dialogs once another client deleted the space they were opened in: the note
 * says so, and the folder chooser says the space went instead of loading.
 */
async function shootSpaceGoneDialogs(server, looks) {
  const page = await newPage();
  await page.goto(server.url('/'));
  for (const look of looks) {
    const tr = (en, zh) => (look.language === 'en' ? en : zh);
    for (const which of ['edit', 'move']) {
      const name = `Research ${which} (${look.language}-${look.theme})`;
      const { spaceId, ids, api } = await seedSpace(server, [{ folder: 'Reading list' }, { title: 'A page kept for later' }], { name });
      // The reload lists the space just made.
      await setLook(page, look);
      await page.getByTestId('space-selector').click();
      await page.getByRole('menuitem', { name }).click();
      await item(page, ids['A page kept for later']).waitFor();
      await contextAction(page, ids['A page kept for later'], which === 'edit' ? tr('Edit', '编辑') : tr('Move to...', '移动到...'));
      const box = page.getByRole('dialog');
      const chooser = which === 'edit' ? box.getByTestId('folder-select') : box.getByRole('listbox');
      if (which === 'edit') await chooser.filter({ hasNotText: /Loading|加载中/ }).waitFor();
      else await box.getByRole('option', { name: 'Reading list' }).waitFor();
      await api.delete(`/spaces/${spaceId}`);
      await box.getByRole('button', { name: which === 'edit' ? tr('Save', '保存') : tr('Move', '移动'), exact: true }).click();
      await box.getByRole('alert').waitFor({ timeout: 10_000 });
      await chooser.filter({ hasText: tr(`The space "${name}" no longer exists`, `空间「${name}」已不存在`) }).waitFor({ timeout: 5_000 });
      await page.locator('[data-sonner-toast]').first().waitFor();
      assert.deepEqual(await page.evaluate(overflowing, '[role=dialog] *'), [], `${which} ${look.language} ${look.theme}`);
      await shoot(page, `dialog-${which}-space-gone`, look);
      await page.keyboard.press('Escape');
      await box.waitFor({ state: 'detached' });
    }
  }
}
