// Screenshots of each state of the update dialog in both languages and both themes, for people
// to look at (QV_BROWSER_ARTIFACTS).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { deferred, sequence } from './lib/fake-desktop.mjs';
import { LOOKS, shoot } from './lib/looks.mjs';
import { OFFER, PROGRESS, dialog, status, until, updateJourneys, updateNow } from './lib/update-dialog.mjs';

const ctx = updateJourneys();

describe('update dialog screens', () => {
  for (const look of LOOKS) {
    it(`each state in ${look.language} ${look.theme}`, async () => {
      const installed = deferred();
      const { page, desktop } = await ctx.openWindow(
        '/',
        {
          'updater.check': sequence(OFFER, OFFER),
          'updater.download_and_install': sequence(() => installed.promise, () => Promise.reject('')),
        },
        look,
      );
      await page.getByTestId('update-dialog').waitFor();
      await shoot(page, 'update-available', look);

      await updateNow(page, look).click();
      await until(async () => desktop.callsOf('updater.download_and_install').length === 1, 'the download');
      await desktop.emit(PROGRESS, { rid: 3, event: 'Started', data: { contentLength: 38 * 1024 * 1024 } });
      await desktop.emit(PROGRESS, { rid: 3, event: 'Progress', data: { chunkLength: 16 * 1024 * 1024 } });
      await page.getByText('16 MB / 38 MB').waitFor();
      await shoot(page, 'update-downloading', look);
      assert.equal(await dialog(page).getByRole('button').count(), 1);  // the cancel

      await desktop.emit(PROGRESS, { rid: 3, event: 'Finished' });
      await until(async () => (await status(page)) === 'installing', 'installing');
      await shoot(page, 'update-installing', look);

      installed.reject('Signature verification failed: the file was not signed by the update key');
      await until(async () => (await status(page)) === 'error', 'the error');
      await shoot(page, 'update-error', look);

      // An error without a message reads as the fixed unknown-error text, in every language.
      await page.getByTestId('update-dialog').getByRole('button').first().click();
      await until(async () => (await status(page)) === 'available', 'the retried offer');
      await updateNow(page, look).click();
      await until(async () => (await status(page)) === 'error', 'the second error');
      assert.equal(await dialog(page).getByRole('alert').textContent(), '未知错误');
    });

    it(`a system-wide install's offer in ${look.language} ${look.theme}`, async () => {
      const { page } = await ctx.openWindow(
        '/',
        { 'updater.check': { ...OFFER, installBlocker: { packageManager: true, message: 'installed in /usr' } } },
        look,
      );
      await page.getByTestId('update-install-blocked').waitFor();
      await shoot(page, 'update-package-manager', look);
    });
  }
});
