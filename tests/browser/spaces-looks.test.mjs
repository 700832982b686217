// Screenshots of the space selector and the space dialogs in both themes and both languages.
import { describe, it } from 'node:test';
import { newPage, useServer } from './lib/journey.mjs';
import { LOOKS, setLook, shoot } from './lib/looks.mjs';
import { apiClient } from './lib/seed.mjs';

const server = useServer();

const manageRows = (page) => page.getByRole('dialog').getByTestId('space-row');

describe('space looks', () => {
  it('looks right in both themes and both languages', async () => {
    const api = apiClient(server);
    await api.post('/spaces', { name: 'Work', icon: '💼', color: '#F97316' });
    await api.post('/spaces', { name: '一个名字很长很长的空间，用来看看截断是否正常 with a long English tail', icon: null, color: null });
    const page = await newPage();
    await page.goto(server.url('/'));
    for (const look of LOOKS) {
      await setLook(page, look);
      await page.getByTestId('space-selector').waitFor();
      await page.getByTestId('space-selector').click();
      await shoot(page, 'space-selector-menu', look);
      await page.getByRole('menuitem', { name: /^(Manage Spaces|管理空间)$/ }).click();
      await manageRows(page).first().waitFor();
      await shoot(page, 'space-manage', look);

      await page.getByRole('button', { name: /^(Edit|编辑) Work$/ }).click();
      await page.getByRole('dialog', { name: /Edit Space|编辑空间/ }).waitFor();
      await shoot(page, 'space-edit-over-manage', look);
      await page.keyboard.press('Escape');
      await page.getByRole('dialog', { name: /Edit Space|编辑空间/ }).waitFor({ state: 'detached' });

      await page.getByRole('button', { name: /^(Delete|删除) Work$/ }).click();
      await page.getByRole('dialog', { name: /Delete Space|删除空间/ }).waitFor();
      await shoot(page, 'space-delete-over-manage', look);
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });

      await page.getByTestId('space-selector').click();
      await page.getByRole('menuitem', { name: /^(New Space|新建空间)$/ }).click();
      const create = page.getByRole('dialog', { name: /New Space|新建空间/ });
      await create.getByRole('button', { name: /^(Create|创建)$/ }).click();
      await create.getByRole('alert').waitFor();
      await shoot(page, 'space-create-error', look);
      await page.keyboard.press('Escape');
      await create.waitFor({ state: 'detached' });
    }
  });
});
