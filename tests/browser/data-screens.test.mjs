// Screenshots of the data pages in their telling states, in both languages and both themes, for
// people to look at (QV_BROWSER_ARTIFACTS); each screen is also checked for text that runs out of
// its box.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { baseDesktopAnswers, deferred, installScriptedDesktop, rejectWith } from './lib/fake-desktop.mjs';
import { completeOnboarding, launchBrowser, removeTemps, startServer } from './lib/harness.mjs';
import { LOOKS, overflowing, shoot } from './lib/looks.mjs';
import { seedSpace, selectSpace } from './lib/seed.mjs';

let server;
let browser;
let spaceId;

before(async () => {
  server = await startServer();
  ({ spaceId } = await seedSpace(server, [{ title: 'Rust Book' }], { name: 'Work', icon: '💼' }));
  await seedSpace(server, [], { name: 'Travel plans for the long summer holidays in the mountains and by the sea' });
});

after(async () => {
  await server?.stop();
  await removeTemps();
});

afterEach(async () => {
  await browser?.close();
  browser = undefined;
});

const DIR = '/home/alexandra/Dropbox/Quorvelline Backups';
const entry = (day, size, count, valid = true) => ({
  filename: `quorvelline_backup_202503${day}_120000.db`,
  path: `${DIR}/quorvelline_backup_202503${day}_120000.db`,
  size,
  createdAt: `2025-03-${day}T12:00:00Z`,
  bookmarkCount: count,
  isValid: valid,
});

// The data pages' checks also look into their dialogs.
const SCREEN_AND_DIALOGS = 'main *, [role=dialog] *, [role=alertdialog] *';

for (const look of LOOKS) {
  describe(`data screens ${look.language} ${look.theme}`, () => {
    it('backup, import, restore and export', async () => {
      browser = await launchBrowser();
      const page = browser.pages()[0];
      await page.setViewportSize({ width: 1200, height: 1100 });
      await page.addInitScript(completeOnboarding, look);
      await page.addInitScript(selectSpace, spaceId);
      const importAnswer = deferred();
      const desktop = await installScriptedDesktop(
        page,
        baseDesktopAnswers(server, {
          get_backup_config: { enabled: true, backupDir: DIR, intervalHours: 72, maxBackups: 14, lastBackupAt: '2025-03-12T12:00:00Z' },
          set_backup_config: null,
          detect_cloud_dirs: [
            { name: 'Dropbox', path: '/home/alexandra/Dropbox', provider: 'dropbox' },
            { name: 'OneDrive', path: '/home/alexandra/OneDrive', provider: 'onedrive' },
          ],
          list_all_backups: [entry('12', 5 * 1024 * 1024 + 300_000, 10_342), entry('11', 1536, 42), entry('10', 1023, null, false)],
          create_backup_now: {
            success: true,
            message: 'Backup created: quorvelline_backup_20250312_120000.db',
            backupPath: `${DIR}/quorvelline_backup_20250312_120000.db`,
            durationMs: 842,
          },
          select_import_file: '/home/alexandra/Downloads/bookmarks_chrome_export_2025_03_12.html',
          import_bookmarks_from_file: () => importAnswer.promise,
          select_backup_file: '/media/usb/quorvelline_backup_20250101_000000.db',
          // A restore chosen earlier that the last start could not carry out: shown with the reason on
          // the backup and import pages.
          get_pending_restore: {
            backupPath: `${DIR}/quorvelline_backup_20250311_120000.db`,
            bookmarkCount: 10_298,
            createdAt: '2025-03-12T12:30:00Z',
            postponedReason: 'store_busy',
            postponedDetail: 'another process held it for 10000 ms',
          },
          get_export_preview: { bookmarksCount: 1284, foldersCount: 57 },
          export_bookmarks: {
            success: true,
            filePath: '/home/alexandra/Documents/bookmarks_Work_2025-03-12.html',
            bookmarksCount: 1284,
            foldersCount: 57,
          },
        }),
      );
      const problems = [];
      const check = async (name) => problems.push(...(await page.evaluate(overflowing, SCREEN_AND_DIALOGS)).map((t) => `${name}: ${t}`));

      await page.goto(server.url('/settings/backup'));
      await page.getByTestId('backup-entry').first().waitFor();
      await page.getByTestId('pending-restore').waitFor();
      assert.match(
        await page.getByTestId('pending-restore-postponed').textContent(),
        look.language === 'en' ? /tried again at the next start\.$/ : /下次启动时将再次尝试。$/,
      );
      await page.locator('[data-cloud="dropbox"]').waitFor();
      await page.locator('[data-choice="frequency-72"]').waitFor();
      await page.getByRole('button', { name: look.language === 'en' ? 'Backup Now' : '立即备份' }).click();
      await page.getByTestId('backup-result').waitFor();
      await check('backup');
      await shoot(page, 'data-backup', look);
      await page.getByTestId('backup-entry').first().locator('button').nth(1).click();
      await page.getByRole('alertdialog').waitFor();
      await check('backup restore confirmation');
      await shoot(page, 'data-backup-restore-confirm', look);
      await page.keyboard.press('Escape');

      await page.locator('nav [data-entry="import"]').click();
      await page.locator('button[data-source="auto"]').waitFor();
      const buttons = page.locator('main section').first().locator('button');
      await buttons.first().click();
      await page.getByTestId('chosen-file').waitFor();
      // The restore panel's own chooser, not the buttons of the scheduled restore above it.
      await page.locator('main section').nth(1).locator('button:not([data-testid=pending-restore] button)').first().click();
      await page.locator('main section').nth(1).getByTestId('chosen-file').waitFor();
      await page.locator('button[data-source="chrome"]').click();
      await buttons.last().click();
      await desktop.emit('import-progress', {
        stage: 'importing',
        current: 6120,
        total: 10_000,
        currentItem: 'The Rust Programming Language — Understanding Ownership and Borrowing in Depth',
      });
      await page.getByTestId('import-progress').waitFor();
      await check('import progress');
      await shoot(page, 'data-import-progress', look);
      importAnswer.resolve({
        success: true,
        bookmarksCount: 9_873,
        foldersCount: 112,
        skippedCount: 15,
        error: null,
        durationMs: 4_321,
        oversizeSkippedCount: 1,
        oversizeTrimmedCount: 4,
      });
      await page.getByTestId('import-result').waitFor();
      await check('import result');
      await shoot(page, 'data-import-result', look);

      await page.locator('nav [data-entry="export"]').click();
      await page.getByTestId('export-preview').locator('svg').first().waitFor();
      await page.locator('main section button').last().click();
      await page.getByTestId('export-result').waitFor();
      await check('export');
      await shoot(page, 'data-export', look);

      assert.deepEqual(problems, []);
    });

    it('an import and an export into a space deleted elsewhere', async () => {
      browser = await launchBrowser();
      const page = browser.pages()[0];
      await page.addInitScript(completeOnboarding, look);
      await page.addInitScript(selectSpace, spaceId);
      await installScriptedDesktop(
        page,
        baseDesktopAnswers(server, {
          get_pending_restore: null,
          select_import_file: '/home/alexandra/Downloads/bookmarks_chrome_export_2025_03_12.html',
          import_bookmarks_from_file: rejectWith('NOT_FOUND', '空间不存在'),
          get_export_preview: { bookmarksCount: 0, foldersCount: 0 },
          export_bookmarks: rejectWith('NOT_FOUND', '空间不存在'),
        }),
      );
      const name = (what) => `${what} for the long winter evenings by the fire (${look.language} ${look.theme})`;
      const into = await seedSpace(server, [], { name: name('Reading list') });
      const out = await seedSpace(server, [], { name: name('Recipes') });
      const problems = [];
      const check = async (screen) => problems.push(...(await page.evaluate(overflowing, SCREEN_AND_DIALOGS)).map((t) => `${screen}: ${t}`));

      await page.goto(server.url('/settings/import'));
      await page.locator('button[data-source="auto"]').waitFor();
      await page.locator('main section').first().locator('button').first().click();
      await page.getByTestId('chosen-file').waitFor();
      await page.locator(`#import-space option[value="${into.spaceId}"]`).waitFor({ state: 'attached' });
      await page.locator('#import-space').selectOption(into.spaceId);
      await into.api.delete(`/spaces/${into.spaceId}`);
      await page.locator('main section').first().locator('button').last().click();
      await page.getByTestId('import-result').filter({ hasText: into.space.name }).waitFor();
      await check('import');
      await shoot(page, 'data-import-space-gone', look);
      // Another file chosen clears that result: the page still says the space went, and waits for one.
      await page.locator('main section').first().locator('button').first().click();
      await page.getByTestId('import-result').waitFor({ state: 'detached' });
      await page.getByRole('alert').filter({ hasText: into.space.name }).waitFor();
      await check('import target gone');
      await shoot(page, 'data-import-target-gone', look);

      await page.locator('nav [data-entry="export"]').click();
      await page.locator(`[data-space="${out.spaceId}"]`).click();
      await out.api.delete(`/spaces/${out.spaceId}`);
      await page.locator('main section button').last().click();
      await page.getByTestId('export-error').filter({ hasText: out.space.name }).waitFor();
      await check('export');
      await shoot(page, 'data-export-space-gone', look);
      assert.deepEqual(problems, []);
    });
  });
}
