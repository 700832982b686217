// Journeys through the update check and its dialog in the desktop window (over a scripted bridge),
// and the quiet browser tab.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { deferred, sequence } from './lib/fake-desktop.mjs';
import { completeOnboarding, launchBrowser } from './lib/harness.mjs';
import { OFFER, PROGRESS, dialog, status, tracked, until, updateJourneys } from './lib/update-dialog.mjs';

const ctx = updateJourneys();

describe('update check in the desktop window', () => {
  it('a skipped version stays quiet on the automatic check and shows on the about page check', async () => {
    const { page, desktop } = await ctx.openWindow('/settings/about', { 'updater.check': OFFER }, { skipped: '2.0.0' });
    await until(async () => desktop.callsOf('updater.check').length === 1, 'the automatic check');
    assert.deepEqual(desktop.callsOf('updater.check'), [{}]);
    // The check has answered; give the page a frame to draw anything it would.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
    assert.equal(await dialog(page).count(), 0);

    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await dialog(page).getByText('New Version Available').waitFor();
    assert.equal(await dialog(page).getByText('v2.0.0').count(), 1);
    assert.equal(await page.getByTestId('release-notes').textContent(), OFFER.body);
    // Only the manual check announced the version: the automatic one found it skipped.
    assert.deepEqual(tracked(desktop).filter((n) => n === 'update_available'), ['update_available']);

    // Remind later closes without remembering; skipping remembers exactly this version.
    await dialog(page).getByRole('button', { name: 'Remind Later' }).click();
    await until(async () => (await dialog(page).count()) === 0, 'the closed dialog');
    await page.evaluate(() => localStorage.removeItem('quorvelline_version_skipped'));
    await page.getByRole('button', { name: 'Check for Updates' }).click();
    await dialog(page).getByRole('button', { name: 'Skip This Version' }).click();
    await until(async () => (await dialog(page).count()) === 0, 'the skipped dialog');
    assert.equal(await page.evaluate(() => localStorage.getItem('quorvelline_version_skipped')), '2.0.0');
    assert.deepEqual(tracked(desktop).filter((n) => n === 'update_available'), ['update_available', 'update_available']);
  });

  it('downloads without a known length, keeps the dialog on Escape, installs and restarts', async () => {
    const installed = deferred();
    const { page, desktop } = await ctx.openWindow('/', {
      'updater.check': { ...OFFER, body: '' },
      'updater.download_and_install': () => installed.promise,
      'process.restart': null,
    });
    await dialog(page).getByText('New Version Available').waitFor();
    assert.equal(await page.getByTestId('release-notes').textContent(), '暂无更新说明');
    await dialog(page).getByRole('button', { name: 'Update Now' }).click();
    await until(async () => desktop.callsOf('updater.download_and_install').length === 1, 'the download');
    assert.deepEqual(desktop.callsOf('updater.download_and_install'), [{ rid: 3 }]);
    await dialog(page).getByText('Downloading').waitFor();

    await desktop.emit(PROGRESS, { rid: 3, event: 'Started', data: {} });
    await desktop.emit(PROGRESS, { rid: 3, event: 'Progress', data: { chunkLength: 1536 } });
    const progress = page.getByTestId('update-progress');
    await progress.getByText('1.5 KB', { exact: true }).waitFor();
    assert.equal(await progress.getByText('0%').count(), 1);
    assert.equal(await progress.getByText(' / ').count(), 0);
    assert.equal(await dialog(page).getByText("Please don't close this window").count(), 1);

    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    assert.equal(await status(page), 'downloading');
    assert.equal(await dialog(page).getByRole('button', { name: 'Close' }).count(), 0);

    await desktop.emit(PROGRESS, { rid: 3, event: 'Finished' });
    await dialog(page).getByText('Installing').waitFor();
    await dialog(page).getByText('App will restart automatically after installation').waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await status(page), 'installing');

    installed.resolve(null);
    await until(async () => desktop.callsOf('process.restart').length === 1, 'the restart');
    assert.deepEqual(
      tracked(desktop).filter((n) => n.startsWith('update_')),
      ['update_available', 'update_downloaded', 'update_installed'],
    );
  });

  it('shows the size against the total, a failed installation, and checks again on Retry', async () => {
    const installed = deferred();
    const { page, desktop } = await ctx.openWindow('/', {
      'updater.check': sequence(OFFER, { ...OFFER, version: '2.0.1' }),
      'updater.download_and_install': () => installed.promise,
    });
    await dialog(page).getByRole('button', { name: 'Update Now' }).click();
    await until(async () => desktop.callsOf('updater.download_and_install').length === 1, 'the download');
    await desktop.emit(PROGRESS, { rid: 3, event: 'Started', data: { contentLength: 4 * 1024 * 1024 } });
    await desktop.emit(PROGRESS, { rid: 3, event: 'Progress', data: { chunkLength: 1024 * 1024 } });
    const progress = page.getByTestId('update-progress');
    await progress.getByText('1 MB / 4 MB').waitFor();
    assert.equal(await progress.getByText('25%').count(), 1);
    assert.equal(await progress.getByRole('progressbar').getAttribute('aria-valuenow'), '25');

    await desktop.emit(PROGRESS, { rid: 3, event: 'Finished' });
    installed.reject('signature verification failed');
    await dialog(page).getByText('Update Failed').waitFor();
    assert.equal(await dialog(page).getByRole('alert').textContent(), 'signature verification failed');
    assert.equal(await dialog(page).locator('[aria-label="Close"]').count(), 0);

    await dialog(page).getByRole('button', { name: 'Retry' }).click();
    await dialog(page).getByText('v2.0.1').waitFor();
    assert.equal(await status(page), 'available');
    assert.equal(desktop.callsOf('updater.check').length, 2);
    await page.keyboard.press('Escape');
    await until(async () => (await dialog(page).count()) === 0, 'the closed dialog');
  });
});

describe('update dialog ways out', () => {
  it('cancels a download that does not move and offers the version again', async () => {
    let stopDownload;
    const { page, desktop } = await ctx.openWindow('/', {
      'updater.check': OFFER,
      'updater.download_and_install': () =>
        new Promise((resolve, reject) => {
          stopDownload = reject;
        }),
      // As the app does: the running download then fails as cancelled.
      'updater.cancel': () => {
        stopDownload('The download was cancelled');
        return true;
      },
    });
    await dialog(page).getByRole('button', { name: 'Update Now' }).click();
    await until(async () => desktop.callsOf('updater.download_and_install').length === 1, 'the download');
    await desktop.emit(PROGRESS, { rid: 3, event: 'Started', data: { contentLength: 4096 } });
    await dialog(page).getByText('Downloading').waitFor();

    await dialog(page).getByRole('button', { name: 'Cancel' }).click();
    await dialog(page).getByText('New Version Available').waitFor();
    assert.deepEqual(desktop.callsOf('updater.cancel'), [{ rid: 3 }]);
    assert.equal(await status(page), 'available');
    assert.equal(await dialog(page).getByRole('alert').count(), 0);
    await page.keyboard.press('Escape');
    await until(async () => (await dialog(page).count()) === 0, 'the closed dialog');
  });

  for (const [language, note, other] of [
    ['en', "Your system's package manager updates it.", 'This copy of Quorvelline cannot update itself: not an installed copy'],
    ['zh', '请通过系统的软件包管理器更新', '此 Quorvelline 无法自行更新：not an installed copy'],
  ]) {
    it(`tells a copy that cannot update itself why, without a download (${language})`, async () => {
      const { page, desktop } = await ctx.openWindow(
        '/',
        {
          'updater.check': sequence(
            { ...OFFER, installBlocker: { packageManager: true, message: 'installed in /usr' } },
            { ...OFFER, installBlocker: { packageManager: false, message: 'not an installed copy' } },
          ),
        },
        { language },
      );
      const blocked = page.getByTestId('update-install-blocked');
      await blocked.waitFor();
      assert.match(await blocked.textContent(), new RegExp(note));
      assert.equal(await dialog(page).getByRole('button', { name: language === 'en' ? 'Update Now' : '立即更新' }).count(), 0);
      await page.keyboard.press('Escape');
      await until(async () => (await dialog(page).count()) === 0, 'the closed dialog');

      await page.goto(ctx.server.url('/settings/about'));
      await page.getByRole('button', { name: language === 'en' ? 'Check for Updates' : '检查更新' }).click();
      await until(async () => (await blocked.count()) === 1 && (await blocked.textContent()) === other, 'the second note');
      assert.equal(desktop.callsOf('updater.download_and_install').length, 0);
    });
  }
});

describe('update check in a browser tab', () => {
  it('checks nothing and offers no check on the about page', async () => {
    ctx.browser = await launchBrowser();
    const page = ctx.browser.pages()[0];
    const logged = [];
    page.on('console', (m) => logged.push(m.text()));
    await page.addInitScript(completeOnboarding);
    // The page's timers run on a clock the test moves, so it goes past the automatic check at once.
    await page.clock.install();
    await page.goto(ctx.server.url('/settings/about'));
    await page.getByRole('heading', { name: 'About' }).waitFor();
    await page.clock.runFor(3000);
    assert.equal(await page.getByRole('button', { name: 'Check for Updates' }).count(), 0);
    assert.equal(await dialog(page).count(), 0);
    assert.deepEqual(logged.filter((l) => l.includes('VersionCheck')), []);
  });
});
