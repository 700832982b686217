// Journeys through the import page with its restore panel and the export page in the desktop
// window, over a scripted bridge, and the data pages' desktop-only notice in a browser tab.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { NO_DIR, dataJourneys, lines, requestsAnswered, tracked, until } from './lib/data-pages.mjs';
import { deferred, rejectWith, sequence } from './lib/fake-desktop.mjs';
import { completeOnboarding, launchBrowser } from './lib/harness.mjs';
import { LOOKS, shoot } from './lib/looks.mjs';
import { seedSpace } from './lib/seed.mjs';

const ctx = dataJourneys();

describe('import page', () => {
  it('imports a chosen file into a space with live progress, then shows the counts', async () => {
    const answer = deferred();
    const { page, desktop } = await ctx.openWindow('/settings/import', {
      select_import_file: sequence(null, '/home/u/Downloads/bookmarks_2025.html'),
      import_bookmarks_from_file: () => answer.promise,
    });
    const start = page.getByRole('button', { name: 'Start Import' });
    await start.waitFor();
    assert.equal(await start.isDisabled(), true);
    await until(async () => (await page.locator('#import-space').inputValue()) === ctx.work.spaceId, 'the current space');
    const options = await page.locator('#import-space option').allTextContents();
    assert.ok(options.includes('💼 Work'), options.join(', '));
    assert.ok(options.includes('📁 Travel plans for the long summer holidays in the mountains'), options.join(', '));

    await page.getByRole('button', { name: 'Choose File' }).click();
    await until(async () => desktop.callsOf('select_import_file').length === 1, 'the cancelled chooser');
    assert.equal(await page.getByTestId('chosen-file').count(), 0);
    await page.getByRole('button', { name: 'Choose File' }).click();
    await page.getByTestId('chosen-file').filter({ hasText: 'bookmarks_2025.html' }).waitFor();
    await page.locator('[data-source="chrome"]').click();
    await start.click();

    await page.getByRole('button', { name: 'Importing...' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Choose File' }).isDisabled(), true);
    assert.equal(await page.locator('#import-space').isDisabled(), true);
    assert.equal(await page.locator('[data-source="raindrop"]').isDisabled(), true);

    await desktop.emit('import-progress', { stage: 'parsing', current: 0, total: 0, currentItem: null });
    await page.getByTestId('import-progress').getByText('Reading file...').waitFor();
    assert.equal(await page.getByTestId('import-percent').textContent(), '0%');
    await desktop.emit('import-progress', { stage: 'importing', current: 50, total: 200, currentItem: 'Rust Book' });
    await page.getByText('Importing (50/200)...').waitFor();
    assert.equal(await page.getByTestId('import-percent').textContent(), '25%');
    assert.equal(await page.getByRole('progressbar').getAttribute('aria-valuenow'), '25');
    await page.getByTestId('import-progress').getByText('Rust Book').waitFor();

    answer.resolve({
      success: true,
      bookmarksCount: 180,
      foldersCount: 12,
      skippedCount: 8,
      error: null,
      durationMs: 2345,
      oversizeSkippedCount: 2,
      oversizeTrimmedCount: 3,
    });
    const result = page.getByTestId('import-result');
    await result.waitFor();
    assert.equal(
      await lines(result),
      [
        'Import complete',
        'Imported into: Work',
        'Bookmarks: 180',
        'Folders: 12',
        'Skipped: 8',
        'Address too long, not imported: 2',
        'Oversize icon or title trimmed: 3',
        'Time: 2.35s',
      ].join('\n'),
    );
    assert.equal(await page.getByTestId('import-progress').count(), 0);
    assert.deepEqual(desktop.callsOf('import_bookmarks_from_file'), [
      { filePath: '/home/u/Downloads/bookmarks_2025.html', options: { source: 'chrome', targetFolderId: null }, spaceId: ctx.work.spaceId },
    ]);
    assert.deepEqual(tracked(desktop).filter(([n]) => n === 'bookmark_imported'), [['bookmark_imported', { count: 180, source: 'chrome' }]]);
  });

  it('an import left running is still shown on return, with its live progress, and then its result', async () => {
    const answer = deferred();
    const { page, desktop } = await ctx.openWindow('/settings/import', {
      select_import_file: '/home/u/Downloads/bookmarks_big.html',
      import_bookmarks_from_file: () => answer.promise,
      get_backup_config: NO_DIR,
      list_all_backups: [],
      detect_cloud_dirs: [],
    });
    await page.getByRole('button', { name: 'Choose File' }).click();
    await page.getByTestId('chosen-file').waitFor();
    await page.locator('[data-source="raindrop"]').click();
    await page.getByRole('button', { name: 'Start Import' }).click();
    await desktop.emit('import-progress', { stage: 'importing', current: 10, total: 400, currentItem: 'First' });
    await page.getByText('Importing (10/400)...').waitFor();

    // Away on another page while the import goes on.
    await page.getByRole('link', { name: 'Backup', exact: true }).click();
    await page.getByText('Never backed up').waitFor();
    await desktop.emit('import-progress', { stage: 'importing', current: 200, total: 400, currentItem: 'Halfway' });
    await page.getByRole('link', { name: 'Import', exact: true }).click();
    await page.getByText('Importing (200/400)...').waitFor();
    assert.equal(await page.getByTestId('import-percent').textContent(), '50%');
    assert.equal(await page.getByTestId('import-progress').getByText('Halfway').count(), 1);
    assert.equal(await page.getByRole('button', { name: 'Importing...' }).isDisabled(), true);
    assert.equal(await page.getByTestId('chosen-file').textContent(), 'bookmarks_big.html');
    assert.equal(await page.locator('[data-source="raindrop"]').getAttribute('aria-pressed'), 'true');
    await desktop.emit('import-progress', { stage: 'importing', current: 300, total: 400, currentItem: 'Later' });
    await page.getByText('Importing (300/400)...').waitFor();

    // Away again when it ends: the result waits for the return.
    await page.getByRole('link', { name: 'Backup', exact: true }).click();
    await page.getByText('Never backed up').waitFor();
    answer.resolve({
      success: true,
      bookmarksCount: 400,
      foldersCount: 9,
      skippedCount: 0,
      error: null,
      durationMs: 4100,
      oversizeSkippedCount: 0,
      oversizeTrimmedCount: 0,
    });
    await until(async () => tracked(desktop).some(([n]) => n === 'bookmark_imported'), 'the import to end');
    await page.getByRole('link', { name: 'Import', exact: true }).click();
    const result = page.getByTestId('import-result');
    await result.waitFor();
    assert.equal(await lines(result), ['Import complete', 'Imported into: Work', 'Bookmarks: 400', 'Folders: 9', 'Time: 4.10s'].join('\n'));
    assert.equal(await page.getByTestId('import-progress').count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Start Import' }).isDisabled(), false);
    assert.equal(desktop.callsOf('import_bookmarks_from_file').length, 1);
  });

  it('shows the message of a rejected import and of an answer without success', async () => {
    const { page } = await ctx.openWindow('/settings/import', {
      select_import_file: '/tmp/broken.html',
      import_bookmarks_from_file: sequence(
        rejectWith('VALIDATION_ERROR', 'Failed to read file: No such file or directory'),
        { success: false, bookmarksCount: 0, foldersCount: 0, skippedCount: 0, error: 'UNIQUE constraint failed', durationMs: 3 },
      ),
    });
    await page.getByRole('button', { name: 'Choose File' }).click();
    await page.getByTestId('chosen-file').waitFor();
    const result = page.getByTestId('import-result');
    await page.getByRole('button', { name: 'Start Import' }).click();
    await result.waitFor();
    assert.equal(await lines(result), 'Import failed\nFailed to read file: No such file or directory');
    await page.getByRole('button', { name: 'Start Import' }).click();
    await until(async () => (await lines(result)) === 'Import failed\nUNIQUE constraint failed', 'the failed answer');
  });

  it('the restore panel restores a chosen file after confirmation, without the history event', async () => {
    const { page, desktop, dialogs } = await ctx.openWindow('/settings/import', {
      select_backup_file: '/media/usb/quorvelline_backup_20250101_000000.db',
      restore_from_backup: sequence(
        { success: true, message: 'Restore scheduled. Please restart the application.', restoredCount: 3 },
        rejectWith('DATABASE_ERROR', 'Invalid backup file: file is not a database'),
      ),
      'process.restart': rejectWith('INTERNAL', 'cannot find the program'),
    });
    const start = page.getByRole('button', { name: 'Start Restore' });
    await start.waitFor();
    assert.equal(await start.isDisabled(), true);
    await page.getByText('Warning: This will completely replace all current data. This operation cannot be undone.').waitFor();
    await page.getByRole('button', { name: 'Choose Backup' }).click();
    await page.getByTestId('chosen-file').filter({ hasText: 'quorvelline_backup_20250101_000000.db' }).waitFor();

    // The user says not now: nothing restarts.
    page.reply = false;
    await start.click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Restore' }).click();
    await until(async () => dialogs.length === 1, 'the restart question');
    assert.equal(dialogs[0].message, 'Backup restore scheduled. It takes effect the next time the app starts.\n\nRestart now?');
    assert.deepEqual(desktop.callsOf('restore_from_backup'), [{ backupPath: '/media/usb/quorvelline_backup_20250101_000000.db' }]);
    assert.equal(desktop.callsOf('process.restart').length, 0);
    assert.equal(tracked(desktop).some(([n]) => n === 'backup_restored'), false);

    await start.click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Restore' }).click();
    await until(async () => dialogs.length === 2, 'the failure alert');
    assert.deepEqual(dialogs[1], { type: 'alert', message: 'Restore failed: Invalid backup file: file is not a database' });
    assert.equal(await start.isDisabled(), false);
  });
});

describe('export page', () => {
  it('previews the chosen space, keeps a cancelled save quiet, and exports', async () => {
    const counts = { [ctx.work.spaceId]: { bookmarksCount: 12, foldersCount: 3 }, [ctx.travel.spaceId]: { bookmarksCount: 0, foldersCount: 0 } };
    const { page, desktop } = await ctx.openWindow('/settings/export', {
      get_export_preview: ({ spaceId }) => counts[spaceId] ?? { bookmarksCount: 0, foldersCount: 0 },
      export_bookmarks: sequence(null, { success: true, filePath: '/home/u/Work.html', bookmarksCount: 12, foldersCount: 3 }),
    });
    const preview = page.getByTestId('export-preview');
    await preview.getByText('12 bookmarks').waitFor();
    await preview.getByText('3 folders').waitFor();
    assert.equal(await page.locator(`[data-space="${ctx.work.spaceId}"]`).getAttribute('aria-pressed'), 'true');

    await page.locator(`[data-space="${ctx.travel.spaceId}"]`).click();
    await preview.getByText('0 bookmarks').waitFor();
    await page.locator(`[data-space="${ctx.work.spaceId}"]`).click();
    await preview.getByText('12 bookmarks').waitFor();
    assert.deepEqual(
      desktop.callsOf('get_export_preview').map((a) => a.spaceId),
      [ctx.work.spaceId, ctx.travel.spaceId, ctx.work.spaceId],
    );

    const exportButton = page.getByRole('button', { name: 'Export Bookmarks' });
    await exportButton.click();
    await until(async () => desktop.callsOf('export_bookmarks').length === 1 && !(await exportButton.isDisabled()), 'the cancelled save');
    assert.equal(await page.getByTestId('export-result').count(), 0);
    assert.equal(await page.getByTestId('export-error').count(), 0);

    await exportButton.click();
    const result = page.getByTestId('export-result');
    await result.waitFor();
    assert.equal(await lines(result), 'Export complete\nBookmarks: 12\nFolders: 3\nSaved to: /home/u/Work.html');
    assert.deepEqual(desktop.callsOf('export_bookmarks')[1], { spaceId: ctx.work.spaceId, spaceName: 'Work' });
    assert.deepEqual(tracked(desktop).filter(([n]) => n === 'bookmark_exported'), [['bookmark_exported', { count: 12 }]]);
  });

  it('shows a failed preview and a failed export in the red box', async () => {
    const { page } = await ctx.openWindow('/settings/export', {
      get_export_preview: rejectWith('NOT_FOUND', '空间不存在'),
      export_bookmarks: rejectWith('VALIDATION_ERROR', 'Failed to write file: Permission denied'),
    });
    const error = page.getByTestId('export-error');
    await error.waitFor();
    assert.equal(await lines(error), 'Export failed\n空间不存在');
    await page.getByRole('button', { name: 'Export Bookmarks' }).click();
    await until(async () => (await lines(error)) === 'Export failed\nFailed to write file: Permission denied', 'the export failure');
  });
});

// What the import and export pages say when the space they write into was deleted by another client.
const GONE = {
  en: {
    gone: (name) => `The space "${name}" no longer exists; it may have been deleted elsewhere.`,
    importFailed: 'Import failed',
    exportFailed: 'Export failed',
    chooseFile: 'Choose File',
    chooseSpace: 'Choose a space',
    startImport: 'Start Import',
    startExport: 'Export Bookmarks',
    done: (name) => `Import complete\nImported into: ${name}\nBookmarks: 3\nFolders: 1\nTime: 0.12s`,
  },
  zh: {
    gone: (name) => `空间「${name}」已不存在，可能已在别处被删除。`,
    importFailed: '导入失败',
    exportFailed: '导出失败',
    chooseFile: '选择文件',
    chooseSpace: '请选择空间',
    startImport: '开始导入',
    startExport: '导出书签',
    done: (name) => `导入完成\n导入到: ${name}\n书签: 3\n文件夹: 1\n用时: 0.12s`,
  },
};

// The import command as the desktop side answers it: into a space the server no longer has it writes
// nothing and answers NOT_FOUND.
async function importAgainstServer({ spaceId }) {
  const spaces = await ctx.work.api.get('/spaces');
  if (!spaces.some((s) => s.id === spaceId)) throw { code: 'NOT_FOUND', message: '空间不存在' };
  return { success: true, bookmarksCount: 3, foldersCount: 1, skippedCount: 0, error: null, durationMs: 120 };
}

/** The spaces the import command was called for, in order. */
const importedInto = (desktop) => desktop.callsOf('import_bookmarks_from_file').map((a) => a.spaceId);
/** The text of the import target's shown choice. */
const shownTarget = (page) => page.locator('#import-space').evaluate((s) => s.selectedOptions[0]?.textContent ?? '');
// A press of a button that should be off; a live one would have sent its command by then.
async function pressAnyway(button) {
  await button.click({ force: true });
  await new Promise((resolve) => setTimeout(resolve, 400));
}

describe('a space deleted elsewhere', () => {
  for (const [language, words] of Object.entries(GONE)) {
    it(`the import and the export into it say so in ${language}, in the page's words, and the import waits for a space chosen again`, async () => {
      const trip = await seedSpace(ctx.server, [], { name: `Trip ${language}` });
      const tripName = `Trip ${language}`;
      const { page, desktop } = await ctx.openWindow(
        '/settings/import',
        {
          select_import_file: '/home/u/b.html',
          import_bookmarks_from_file: importAgainstServer,
          get_export_preview: { bookmarksCount: 0, foldersCount: 0 },
          export_bookmarks: rejectWith('NOT_FOUND', '空间不存在'),
        },
        { language },
      );
      await page.getByRole('button', { name: words.chooseFile }).click();
      await page.getByTestId('chosen-file').waitFor();
      await until(async () => (await page.locator('#import-space option').allTextContents()).includes(`📁 ${tripName}`), 'the space to import into');
      await page.locator('#import-space').selectOption(trip.spaceId);
      await requestsAnswered(page);
      await trip.api.delete(`/spaces/${trip.spaceId}`);
      const start = page.getByRole('button', { name: words.startImport });
      await start.click();
      const result = page.getByTestId('import-result');
      await result.waitFor();
      assert.equal(await lines(result), `${words.importFailed}\n${words.gone(tripName)}`);
      await until(async () => !(await page.locator('#import-space option').allTextContents()).includes(`📁 ${tripName}`), 'the gone space to leave the list');

      // No other space takes its place unasked: a second press sends nothing until the user chose one.
      await pressAnyway(start);
      assert.deepEqual(importedInto(desktop), [trip.spaceId]);
      assert.equal(await start.isDisabled(), true);
      assert.equal(await shownTarget(page), words.chooseSpace);
      assert.equal(await lines(result), `${words.importFailed}\n${words.gone(tripName)}`);

      await page.locator('#import-space').selectOption(ctx.work.spaceId);
      await start.click();
      await until(async () => (await lines(result)) === words.done('Work'), 'the import into the space chosen again');
      assert.deepEqual(importedInto(desktop), [trip.spaceId, ctx.work.spaceId]);

      const other = await seedSpace(ctx.server, [], { name: `Cabin ${language}` });
      const otherName = `Cabin ${language}`;
      await page.goto(ctx.server.url('/settings/export'));
      await page.locator(`[data-space="${other.spaceId}"]`).click();
      await requestsAnswered(page);
      await other.api.delete(`/spaces/${other.spaceId}`);
      await page.getByRole('button', { name: words.startExport }).click();
      const error = page.getByTestId('export-error');
      await error.waitFor();
      assert.equal(await lines(error), `${words.exportFailed}\n${words.gone(otherName)}`);
      assert.deepEqual(desktop.callsOf('export_bookmarks'), [{ spaceId: other.spaceId, spaceName: otherName }]);
      await page.locator(`[data-space="${other.spaceId}"]`).waitFor({ state: 'detached' });
      assert.equal(await page.getByRole('alert').filter({ hasText: '空间不存在' }).count(), 0);
      // Nor does the export go to another space unasked: nothing is chosen until the user chooses.
      const exportButton = page.getByRole('button', { name: words.startExport });
      assert.equal(await page.locator('[data-space][aria-pressed="true"]').count(), 0);
      await pressAnyway(exportButton);
      assert.equal(await exportButton.isDisabled(), true);
      assert.deepEqual(desktop.callsOf('export_bookmarks'), [{ spaceId: other.spaceId, spaceName: otherName }]);
    });
  }

  it('the import and export pages read the spaces as they open: one made elsewhere is offered, a chosen one that went is said and not replaced', async () => {
    const { page, desktop } = await ctx.openWindow('/', {
      select_import_file: '/home/u/b.html',
      import_bookmarks_from_file: importAgainstServer,
      get_export_preview: { bookmarksCount: 0, foldersCount: 0 },
    });
    await page.getByText('Rust Book').first().waitFor();
    // Made by another client after the bookmarks page read the spaces.
    const made = await seedSpace(ctx.server, [], { name: 'Made in a browser tab' });
    await page.locator('nav[aria-label="main"] a[href="/settings"]').click();
    await page.locator('nav [data-entry="import"]').click();
    await until(async () => (await page.locator('#import-space option').allTextContents()).includes('📁 Made in a browser tab'), 'the space made elsewhere, on the import page');
    await page.locator('#import-space').selectOption(made.spaceId);
    await page.getByRole('button', { name: 'Choose File' }).click();
    await page.getByTestId('chosen-file').waitFor();

    const later = await seedSpace(ctx.server, [], { name: 'Made through the API' });
    await page.locator('nav [data-entry="export"]').click();
    await page.locator(`[data-space="${later.spaceId}"]`).waitFor();

    // The import's space goes while the page is away: back on it, the page says so and offers no
    // other space in its place.
    await made.api.delete(`/spaces/${made.spaceId}`);
    await page.locator('nav [data-entry="import"]').click();
    await page.getByRole('alert').filter({ hasText: GONE.en.gone('Made in a browser tab') }).waitFor();
    const start = page.getByRole('button', { name: 'Start Import' });
    assert.equal(await shownTarget(page), 'Choose a space');
    await pressAnyway(start);
    assert.equal(await start.isDisabled(), true);
    assert.deepEqual(importedInto(desktop), []);
    assert.equal(await page.getByTestId('import-result').count(), 0);
  });

  for (const look of LOOKS) {
    const { language, theme } = look;
    const words = GONE[language];
    it(`a space chosen for export that the page's read finds gone stays chosen and is said (${language}, ${theme}); no other is exported in its place`, async () => {
      const cabinName = `Cabin to go ${language} ${theme}`;
      const cabin = await seedSpace(ctx.server, [], { name: cabinName });
      const { page, desktop } = await ctx.openWindow(
        '/',
        {
          get_export_preview: { bookmarksCount: 4, foldersCount: 1 },
          export_bookmarks: { success: true, filePath: '/home/u/Work.html', bookmarksCount: 4, foldersCount: 1 },
        },
        { language, theme },
      );
      await page.locator(`nav[aria-label="main"] a[href="/settings"]`).click();
      // The export page reads the spaces as it opens; that read is answered after another client
      // deleted the space the user has chosen meanwhile.
      const held = deferred();
      await page.route('**/api/spaces', async (route) => {
        await held.promise;
        await route.continue();
      }, { times: 1 });
      await page.locator('nav [data-entry="export"]').click();
      const start = page.getByRole('button', { name: words.startExport });
      await page.locator(`[data-space="${cabin.spaceId}"]`).click();
      await until(async () => !(await start.isDisabled()), 'the chosen space previewed');
      await cabin.api.delete(`/spaces/${cabin.spaceId}`);
      held.resolve();

      await page.getByRole('alert').filter({ hasText: words.gone(cabinName) }).waitFor();
      await page.locator(`[data-space="${cabin.spaceId}"]`).waitFor({ state: 'detached' });
      assert.equal(await page.locator('[data-space][aria-pressed="true"]').count(), 0);
      assert.equal(await page.getByTestId('export-preview').count(), 0);
      await pressAnyway(start);
      assert.equal(await start.isDisabled(), true);
      assert.deepEqual(desktop.callsOf('export_bookmarks'), []);
      await shoot(page, 'data-export-space-gone', look);

      await page.locator(`[data-space="${ctx.work.spaceId}"]`).click();
      await page.getByRole('alert').filter({ hasText: words.gone(cabinName) }).waitFor({ state: 'detached' });
      await until(async () => !(await start.isDisabled()), 'the space chosen again previewed');
      await start.click();
      await page.getByTestId('export-result').waitFor();
      assert.deepEqual(desktop.callsOf('export_bookmarks'), [{ spaceId: ctx.work.spaceId, spaceName: 'Work' }]);
    });
  }
});

/** Makes another space current from the space switcher beside the pages. */
async function switchSpace(page, name) {
  await page.getByTestId('space-selector').click();
  await page.getByRole('menuitem', { name }).click();
  await page.getByTestId('space-selector').filter({ hasText: name }).waitFor();
}

describe('the space an import or export goes to', () => {
  it('an import target the user never picked is the current space, switched on the bookmarks page or beside the open page; a picked one stays', async () => {
    const home = (await ctx.work.api.get('/spaces')).find((s) => s.isDefault);
    const { page, desktop } = await ctx.openWindow(
      '/settings/import',
      { select_import_file: '/home/u/b.html', import_bookmarks_from_file: { success: true, bookmarksCount: 3, foldersCount: 1, skippedCount: 0, error: null, durationMs: 120 } },
      { spaceId: home.id },
    );
    const names = { [home.id]: 'Default', [ctx.work.spaceId]: 'Work', [ctx.travel.spaceId]: 'Travel' };
    const importedIntoNamed = () => importedInto(desktop).map((id) => names[id] ?? id);
    const target = page.locator('#import-space');
    await until(async () => (await target.inputValue()) === home.id, 'the current space as the target');
    await page.getByRole('button', { name: 'Choose File' }).click();
    await page.getByTestId('chosen-file').waitFor();

    // On the bookmarks page Work becomes current; back on the import page the target is Work.
    await page.locator('nav[aria-label="main"] a[href="/"]').click();
    await switchSpace(page, 'Work');
    await page.getByText('Rust Book').first().waitFor();
    await page.locator('nav[aria-label="main"] a[href="/settings"]').click();
    await page.locator('nav [data-entry="import"]').click();
    await page.getByTestId('chosen-file').filter({ hasText: 'b.html' }).waitFor();
    const start = page.getByRole('button', { name: 'Start Import' });
    const result = page.getByTestId('import-result');
    await start.click();
    await until(async () => importedInto(desktop).length === 1, 'the import');
    assert.deepEqual(importedIntoNamed(), ['Work']);
    assert.equal(await shownTarget(page), '💼 Work');
    await result.filter({ hasText: 'Imported into: Work' }).waitFor();

    // Switched beside the open page, the target follows.
    await switchSpace(page, 'Default');
    assert.equal(await target.inputValue(), home.id);
    await start.click();
    await until(async () => importedInto(desktop).length === 2, 'the second import');
    assert.deepEqual(importedIntoNamed(), ['Work', 'Default']);
    await result.filter({ hasText: `Imported into: ${home.name}` }).waitFor();

    // Picked by the user, the target stays, beside the page and across a visit elsewhere.
    await target.selectOption(ctx.travel.spaceId);
    await switchSpace(page, 'Work');
    await page.locator('nav [data-entry="export"]').click();
    await page.locator(`[data-space="${ctx.work.spaceId}"][aria-pressed="true"]`).waitFor();
    await switchSpace(page, 'Default');
    // The page reads the spaces as it opens, in the same round of work that would set its target.
    await requestsAnswered(page);
    const opened = page.waitForResponse((r) => r.url().endsWith('/api/spaces'));
    await page.locator('nav [data-entry="import"]').click();
    await opened;
    await page.getByTestId('chosen-file').waitFor();
    assert.equal(await target.inputValue(), ctx.travel.spaceId);
    await start.click();
    await until(async () => importedInto(desktop).length === 3, 'the import into the picked space');
    assert.deepEqual(importedIntoNamed(), ['Work', 'Default', 'Travel']);
  });

  it('an export space the user never picked follows the current space switched beside the open page; a picked one stays', async () => {
    const home = (await ctx.work.api.get('/spaces')).find((s) => s.isDefault);
    const { page, desktop } = await ctx.openWindow('/settings/export', {
      get_export_preview: { bookmarksCount: 1, foldersCount: 0 },
      export_bookmarks: { success: true, filePath: '/home/u/out.html', bookmarksCount: 1, foldersCount: 0 },
    });
    const chosen = page.locator('[data-space][aria-pressed="true"]');
    const exportButton = page.getByRole('button', { name: 'Export Bookmarks' });
    const exportNow = async (count) => {
      await until(async () => !(await exportButton.isDisabled()), 'the chosen space previewed');
      await exportButton.click();
      await until(async () => desktop.callsOf('export_bookmarks').length === count, 'the export');
    };
    await until(async () => (await chosen.getAttribute('data-space')) === ctx.work.spaceId, 'the current space chosen');

    await switchSpace(page, 'Default');
    await until(async () => (await chosen.getAttribute('data-space')) === home.id, 'Default chosen');
    await exportNow(1);
    assert.deepEqual(desktop.callsOf('export_bookmarks'), [{ spaceId: home.id, spaceName: home.name }]);

    await page.locator(`[data-space="${ctx.travel.spaceId}"]`).click();
    await switchSpace(page, 'Work');
    await requestsAnswered(page);
    assert.equal(await chosen.getAttribute('data-space'), ctx.travel.spaceId);
    await exportNow(2);
    assert.deepEqual(desktop.callsOf('export_bookmarks')[1], { spaceId: ctx.travel.spaceId, spaceName: ctx.travel.space.name });
  });
});

describe('data pages in a browser tab', () => {
  it('each shows only the desktop-only notice', async () => {
    ctx.browser = await launchBrowser();
    const page = ctx.browser.pages()[0];
    await page.addInitScript(completeOnboarding);
    for (const [route, feature] of [
      ['backup', 'Backup'],
      ['import', 'Import'],
      ['export', 'Export'],
    ]) {
      await page.goto(ctx.server.url(`/settings/${route}`));
      const notice = page.getByTestId('desktop-only-notice');
      await notice.waitFor();
      const text = await notice.textContent();
      assert.ok(text.includes(`"${feature}" requires access to local file system.`), text);
      assert.equal(await page.locator('main section').count(), 0, route);
    }
  });
});
