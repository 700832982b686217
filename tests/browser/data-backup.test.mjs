// Journeys through the backup page in the desktop window, over a scripted bridge: the folder,
// automatic backups, backing up now, the history with restore and delete.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { HISTORY, ICLOUD, NO_DIR, WITH_DIR, dataJourneys, pressed, tracked, until } from './lib/data-pages.mjs';
import { deferred, rejectWith, sequence } from './lib/fake-desktop.mjs';

const ctx = dataJourneys();

describe('backup page', () => {
  it('without a folder: automatic backup and Backup Now are off, choices are still stored as whole records', async () => {
    const { page, desktop } = await ctx.openWindow('/settings/backup', {
      get_backup_config: NO_DIR,
      set_backup_config: null,
      list_all_backups: [],
      detect_cloud_dirs: [ICLOUD],
    });
    await page.getByText('Never backed up').waitFor();
    assert.equal(await page.getByRole('switch', { name: 'Automatic backup' }).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: 'Backup Now' }).isDisabled(), true);
    assert.equal(await page.getByTestId('backup-dir').getAttribute('placeholder'), 'Not set');
    await page.getByText('No backups yet').waitFor();
    assert.deepEqual(await pressed(page, 'frequency'), ['frequency-24']);

    await page.getByRole('button', { name: 'Weekly' }).click();
    await until(async () => (await pressed(page, 'frequency'))[0] === 'frequency-168', 'the weekly highlight');
    await page.getByRole('button', { name: '14 copies' }).click();
    await until(async () => (await pressed(page, 'retention'))[0] === 'retention-14', 'the retention highlight');
    assert.deepEqual(desktop.callsOf('set_backup_config'), [
      { config: { ...NO_DIR, intervalHours: 168 } },
      { config: { ...NO_DIR, intervalHours: 168, maxBackups: 14 } },
    ]);

    // The detected cloud folder becomes the backup folder, with the product's subfolder.
    await page.locator('[data-cloud="icloud"]').click();
    const chosen = `${ICLOUD.path}/Quorvelline Backups`;
    await until(async () => (await page.getByTestId('backup-dir').inputValue()) === chosen, 'the cloud folder');
    assert.deepEqual(desktop.callsOf('set_backup_config')[2], {
      config: { ...NO_DIR, intervalHours: 168, maxBackups: 14, backupDir: chosen },
    });
    assert.equal(await page.getByRole('switch', { name: 'Automatic backup' }).isDisabled(), false);
    assert.equal(await page.getByRole('button', { name: 'Backup Now' }).isDisabled(), false);
  });

  it('a save that fails keeps the stored choice; the chosen folder from the chooser is stored', async () => {
    const { page, desktop } = await ctx.openWindow('/settings/backup', {
      get_backup_config: NO_DIR,
      set_backup_config: sequence(rejectWith('VALIDATION_ERROR', 'Failed to write config: denied'), null),
      list_all_backups: [],
      detect_cloud_dirs: [],
      select_backup_directory: sequence(null, '/home/u/Backups'),
    });
    await page.getByText('Never backed up').waitFor();
    assert.equal(await page.getByText('Cloud folders').count(), 0);
    await page.getByRole('button', { name: 'Daily' }).waitFor();
    await page.getByRole('button', { name: 'Every 6 hours' }).click();
    await until(async () => desktop.callsOf('set_backup_config').length === 1, 'the failed save');
    assert.deepEqual(await pressed(page, 'frequency'), ['frequency-24']);

    await page.getByRole('button', { name: 'Select', exact: true }).click();
    await until(async () => desktop.callsOf('select_backup_directory').length === 1, 'the cancelled chooser');
    assert.equal(desktop.callsOf('set_backup_config').length, 1);
    await page.getByRole('button', { name: 'Select', exact: true }).click();
    await until(async () => (await page.getByTestId('backup-dir').inputValue()) === '/home/u/Backups', 'the chosen folder');
    assert.deepEqual(desktop.callsOf('set_backup_config')[1], { config: { ...NO_DIR, backupDir: '/home/u/Backups' } });
  });

  it('backs up now with its timing, reloads settings and history, and shows automatic results and failures', async () => {
    const made = deferred();
    const later = { ...WITH_DIR, lastBackupAt: '2025-03-11T09:30:00Z' };
    const { page, desktop } = await ctx.openWindow('/settings/backup', {
      get_backup_config: sequence(WITH_DIR, later),
      list_all_backups: HISTORY,
      detect_cloud_dirs: rejectWith('INTERNAL', 'no home'),
      create_backup_now: sequence(() => made.promise, rejectWith('VALIDATION_ERROR', 'Backup directory not configured')),
    });
    await page.getByTestId('backup-entry').first().waitFor();
    const shown = (at) => page.evaluate((iso) => new Date(iso).toLocaleString('en-US'), at);
    assert.equal(await page.getByTestId('last-backup').textContent(), `Last backup: ${await shown(WITH_DIR.lastBackupAt)}`);

    await page.getByRole('button', { name: 'Backup Now' }).click();
    const busy = page.getByRole('button', { name: 'Backing up...' });
    await busy.waitFor();
    assert.equal(await busy.isDisabled(), true);
    made.resolve({ success: true, message: 'Backup created: quorvelline_backup_20250311_093000.db', backupPath: '/x', durationMs: 1234 });
    const result = page.getByTestId('backup-result');
    await until(async () => (await result.count()) === 1, 'the result');
    assert.equal(await result.textContent(), 'Backup created: quorvelline_backup_20250311_093000.db (1.23s)');
    assert.equal(await result.getAttribute('data-success'), 'true');
    // The settings are read again after the backup: the last-backup line moves on.
    await until(
      async () => (await page.getByTestId('last-backup').textContent()) === `Last backup: ${await shown(later.lastBackupAt)}`,
      'the reloaded time',
    );
    assert.ok(desktop.callsOf('list_all_backups').length >= 2);
    assert.deepEqual(tracked(desktop).filter(([n]) => n === 'backup_created'), [['backup_created', { durationMs: 1234 }]]);

    await desktop.emit('backup-failed', { error: 'No space left on device' });
    await until(async () => (await result.getAttribute('data-success')) === 'false', 'the red result');
    assert.equal(await result.textContent(), 'No space left on device');
    assert.equal(await result.getAttribute('role'), 'alert');

    const configReads = desktop.callsOf('get_backup_config').length;
    await desktop.emit('backup-completed', { success: true, message: 'Backup created: auto.db', backupPath: '/a', durationMs: 0 });
    await until(async () => (await result.textContent()) === 'Backup created: auto.db', 'the automatic result');
    await until(async () => desktop.callsOf('get_backup_config').length > configReads, 'the settings reload');

    // A rejected backup shows the record's message in red.
    await page.getByRole('button', { name: 'Backup Now' }).click();
    await until(async () => (await result.textContent()) === 'Backup directory not configured', 'the rejection');
    assert.equal(await result.getAttribute('data-success'), 'false');
  });

  it('names the file a backup made in the words of the Chinese page, after Backup Now and after an automatic backup', async () => {
    const { page, desktop } = await ctx.openWindow(
      '/settings/backup',
      {
        get_backup_config: WITH_DIR,
        list_all_backups: HISTORY,
        detect_cloud_dirs: [],
        create_backup_now: {
          success: true,
          message: 'Backup created: quorvelline_backup_20250311_093000.db',
          backupPath: '/home/u/Backups/quorvelline_backup_20250311_093000.db',
          durationMs: 1234,
        },
      },
      { language: 'zh' },
    );
    await page.getByTestId('backup-entry').first().waitFor();
    await page.getByRole('button', { name: '立即备份' }).click();
    const result = page.getByTestId('backup-result');
    await until(async () => (await result.count()) === 1, 'the result');
    assert.equal(await result.textContent(), '已创建备份：quorvelline_backup_20250311_093000.db (1.23s)');
    await desktop.emit('backup-completed', { success: true, message: 'Backup created: auto.db', backupPath: '/a/auto.db', durationMs: 0 });
    await until(async () => (await result.textContent()) === '已创建备份：auto.db', 'the automatic result');
  });

  it('lists backups with sizes, dates and the invalid badge; restores with confirmation and restarts', async () => {
    const { page, desktop, dialogs } = await ctx.openWindow('/settings/backup', {
      get_backup_config: WITH_DIR,
      list_all_backups: sequence(HISTORY, HISTORY.slice(0, 2)),
      detect_cloud_dirs: [],
      restore_from_backup: sequence(
        { success: true, message: 'Restore scheduled. Please restart the application.', restoredCount: 42 },
        rejectWith('VALIDATION_ERROR', 'Backup does not contain valid bookmarks table'),
      ),
      // Answered here, so the page stays to go on with; the real one replaces the process.
      'process.restart': null,
      delete_backup: null,
      reveal_backup_in_folder: rejectWith('NOT_FOUND', 'Backup file not found'),
    });
    const entries = page.getByTestId('backup-entry');
    await entries.first().waitFor();
    assert.deepEqual(await page.getByTestId('backup-size').allTextContents(), ['1.5 KB|42 bookmarks', '1023 B', '5.0 MB|1200 bookmarks']);
    const dates = await page.evaluate((list) => list.map((b) => new Date(b.createdAt).toLocaleString('en-US')), HISTORY);
    assert.deepEqual(await page.getByTestId('backup-date').allTextContents(), dates);
    const invalid = entries.nth(1);
    assert.equal(await invalid.getByText('Invalid', { exact: true }).count(), 1);
    assert.equal(await invalid.getByRole('button', { name: 'Restore' }).count(), 0);
    assert.equal(await entries.nth(0).getByText('Invalid', { exact: true }).count(), 0);

    await entries.nth(0).getByRole('button', { name: 'Restore' }).click();
    const confirm = page.getByRole('alertdialog');
    await confirm.getByText('Current data will be replaced with backup data. App restart required after restore.').waitFor();
    await confirm.getByRole('button', { name: 'Restore' }).click();
    await until(async () => desktop.callsOf('process.restart').length === 1, 'the restart');
    assert.deepEqual(desktop.callsOf('restore_from_backup'), [{ backupPath: HISTORY[0].path }]);
    assert.deepEqual(dialogs, [{ type: 'confirm', message: 'Backup restore scheduled. It takes effect the next time the app starts.\n\nRestart now?' }]);
    assert.ok(tracked(desktop).some(([n]) => n === 'backup_restored'));

    // A refused restore: an alert with the message, no restart.
    await entries.nth(2).getByRole('button', { name: 'Restore' }).click();
    await confirm.getByRole('button', { name: 'Restore' }).click();
    await until(async () => dialogs.length === 2, 'the alert');
    assert.deepEqual(dialogs[1], { type: 'alert', message: 'Restore failed: Backup does not contain valid bookmarks table' });
    assert.equal(desktop.callsOf('process.restart').length, 1);

    await entries.nth(0).getByRole('button', { name: 'Show in Folder' }).click();
    await until(async () => dialogs.length === 3, 'the open-folder alert');
    assert.deepEqual(dialogs[2], { type: 'alert', message: 'Failed to open folder: Backup file not found' });

    await entries.nth(2).getByRole('button', { name: 'Delete' }).click();
    await confirm.getByText('This backup file will be permanently deleted. This cannot be undone.').waitFor();
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await until(async () => (await entries.count()) === 2, 'the shorter history');
    assert.deepEqual(desktop.callsOf('delete_backup'), [{ backupPath: HISTORY[2].path }]);
    assert.ok(tracked(desktop).some(([n]) => n === 'backup_deleted'));
  });

  it('another folder brings its own history: the old files leave the list, and Delete works on the new ones', async () => {
    const usb = '/mnt/usb/Backups';
    const cloud = `${ICLOUD.path}/Quorvelline Backups`;
    const usbBackup = { ...HISTORY[0], path: `${usb}/${HISTORY[0].filename}`, bookmarkCount: 7 };
    const lists = { [WITH_DIR.backupDir]: HISTORY, [usb]: [usbBackup], [cloud]: [] };
    // The desktop side as it is: the list and the delete follow the stored folder.
    let dir = WITH_DIR.backupDir;
    const { page, desktop, dialogs } = await ctx.openWindow('/settings/backup', {
      get_backup_config: () => ({ ...WITH_DIR, backupDir: dir }),
      set_backup_config: ({ config }) => {
        dir = config.backupDir;
        return null;
      },
      list_all_backups: () => lists[dir],
      detect_cloud_dirs: [ICLOUD],
      select_backup_directory: usb,
      delete_backup: ({ backupPath }) => {
        if (!backupPath.startsWith(`${dir}/`)) throw { code: 'VALIDATION_ERROR', message: 'Backup path is outside backup directory' };
        lists[dir] = lists[dir].filter((b) => b.path !== backupPath);
        return null;
      },
    });
    const entries = page.getByTestId('backup-entry');
    const paths = () => entries.evaluateAll((els) => els.map((e) => e.querySelector('[title]').title));
    await until(async () => (await entries.count()) === 3, 'the first folder\'s history');

    await page.getByRole('button', { name: 'Select', exact: true }).click();
    await until(async () => (await paths()).join() === usbBackup.path, 'the new folder\'s history');
    // The same for a cloud folder, and back.
    await page.locator('[data-cloud="icloud"]').click();
    await until(async () => (await page.getByTestId('backup-dir').inputValue()) === cloud, 'the cloud folder');
    await page.getByText('No backups yet').waitFor();
    await page.getByRole('button', { name: 'Select', exact: true }).click();
    await until(async () => (await paths()).join() === usbBackup.path, 'the new folder\'s history again');

    await entries.getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
    await page.getByText('No backups yet').waitFor();
    assert.deepEqual(desktop.callsOf('delete_backup'), [{ backupPath: usbBackup.path }]);
    assert.deepEqual(dialogs, []);
  });

  it('a restore chosen and not restarted stays shown on both pages until it happens or is withdrawn', async () => {
    let pending = null;
    const scheduled = { backupPath: HISTORY[0].path, bookmarkCount: 42, createdAt: '2025-03-12T08:00:00Z' };
    const { page, desktop, dialogs } = await ctx.openWindow('/settings/backup', {
      get_backup_config: WITH_DIR,
      list_all_backups: HISTORY,
      detect_cloud_dirs: [],
      restore_from_backup: () => {
        pending = scheduled;
        return { success: true, message: 'Restore scheduled. Please restart the application.', restoredCount: 42 };
      },
      get_pending_restore: () => pending,
      cancel_pending_restore: sequence(rejectWith('VALIDATION_ERROR', 'A restore is in progress'), () => {
        pending = null;
        return null;
      }),
      'process.restart': null,
    });
    const notice = page.getByTestId('pending-restore');
    await page.getByTestId('backup-entry').first().waitFor();
    assert.equal(await notice.count(), 0);

    // The user chooses a restore and says not now.
    page.reply = false;
    await page.getByTestId('backup-entry').first().getByRole('button', { name: 'Restore' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Restore' }).click();
    await until(async () => dialogs.length === 1, 'the restart question');
    assert.deepEqual(dialogs[0], {
      type: 'confirm',
      message: 'Backup restore scheduled. It takes effect the next time the app starts.\n\nRestart now?',
    });
    await notice.waitFor();
    assert.equal(desktop.callsOf('process.restart').length, 0);
    const when = await page.evaluate((iso) => new Date(iso).toLocaleString('en-US'), scheduled.createdAt);
    assert.equal(await notice.getByText('Restore scheduled', { exact: true }).count(), 1);
    assert.equal(await page.getByTestId('pending-restore-file').textContent(), HISTORY[0].filename);
    assert.equal(await page.getByTestId('pending-restore-file').getAttribute('title'), HISTORY[0].path);
    assert.equal(await page.getByTestId('pending-restore-details').textContent(), `Scheduled: ${when} | 42 bookmarks`);
    assert.equal(await page.getByTestId('pending-restore-postponed').count(), 0);

    // Still there when the window opens the page anew, and on the import page's restore panel.
    await page.reload();
    await notice.waitFor();
    await page.getByRole('link', { name: 'Import' }).click();
    await page.getByRole('button', { name: 'Start Restore' }).waitFor();
    await notice.waitFor();
    assert.equal(await page.getByTestId('pending-restore-file').textContent(), HISTORY[0].filename);

    // A withdrawal that fails says so and keeps the restore shown; the next one ends it.
    await notice.getByRole('button', { name: 'Cancel Restore' }).click();
    await until(async () => dialogs.length === 2, 'the failure alert');
    assert.deepEqual(dialogs[1], { type: 'alert', message: 'Failed to cancel the restore: A restore is in progress' });
    assert.equal(await notice.count(), 1);
    await notice.getByRole('button', { name: 'Cancel Restore' }).click();
    await until(async () => (await notice.count()) === 0, 'the withdrawn restore');
    assert.equal(desktop.callsOf('cancel_pending_restore').length, 2);
    await page.getByRole('link', { name: 'Backup' }).click();
    await page.getByTestId('backup-entry').first().waitFor();
    assert.equal(await notice.count(), 0);

    // Scheduled again, the notice's own button restarts.
    page.reply = false;
    await page.getByTestId('backup-entry').first().getByRole('button', { name: 'Restore' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Restore' }).click();
    await notice.getByRole('button', { name: 'Restart Now' }).click();
    await until(async () => desktop.callsOf('process.restart').length === 1, 'the restart');
  });

  it('a restore that a start could not carry out says why and that the next start tries again', async () => {
    let pending = {
      backupPath: HISTORY[0].path,
      bookmarkCount: 42,
      createdAt: '2025-03-12T08:00:00Z',
      postponedReason: 'store_busy',
      postponedDetail: 'another process held it for 10000 ms',
    };
    const { page } = await ctx.openWindow('/settings/backup', {
      get_backup_config: WITH_DIR,
      list_all_backups: HISTORY,
      detect_cloud_dirs: [],
      get_pending_restore: () => pending,
    });
    const why = page.getByTestId('pending-restore-postponed');
    await why.waitFor();
    assert.equal(
      await why.textContent(),
      "The last start could not carry out this restore: the browser extension's helper kept the library in use. It will be tried again at the next start.",
    );

    pending = { ...pending, postponedReason: 'store_lock_unavailable', postponedDetail: 'Is a directory' };
    await page.reload();
    await why.waitFor();
    assert.equal(
      await why.textContent(),
      "The last start could not carry out this restore: the library's lock file could not be used (Is a directory). It will be tried again at the next start.",
    );
  });
});
