// Journeys through the settings area: its navigation, the desktop-only notice, and the general pages.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { baseDesktopAnswers, deferred, installScriptedDesktop, sequence } from './lib/fake-desktop.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { until } from './lib/update-dialog.mjs';

const server = useServer();

async function openTab(path) {
  const page = await newPage();
  await page.goto(server.url(path));
  return page;
}

async function openWindow(path, extra = {}) {
  const page = await newPage();
  const desktop = await installScriptedDesktop(page, baseDesktopAnswers(server, extra));
  await page.goto(server.url(path));
  return { page, desktop };
}

const heading = (page, name) => page.getByRole('heading', { name, exact: true });
const settingsNav = (page) => page.getByRole('navigation', { name: 'Settings' });

describe('settings in a browser tab', () => {
  it('locks the six desktop-only entries, with the tooltip, and they stay links', async () => {
    const page = await openTab('/settings/language');
    await heading(page, 'Language Settings').waitFor();
    const locked = await settingsNav(page).locator('[data-locked]').evaluateAll((links) =>
      links.map((a) => a.getAttribute('data-entry')),
    );
    assert.deepEqual(locked, ['browser', 'startup', 'ai', 'backup', 'import', 'export']);
    assert.equal(await page.getByTestId('settings-version').count(), 0);

    await settingsNav(page).locator('[data-entry="backup"]').hover();
    await page.getByRole('tooltip').filter({ hasText: 'Desktop app only. Click for details.' }).waitFor();

    await settingsNav(page).locator('[data-entry="browser"]').click();
    await heading(page, 'This feature is only available in desktop app').waitFor();
    const notice = await page.getByTestId('desktop-only-notice').textContent();
    assert.ok(notice.includes('"Browser Access" requires access to local file system.'), notice);
    assert.ok(notice.includes('Open desktop app → Click "Settings"'), notice);
    assert.equal(new URL(page.url()).pathname, '/settings/browser');
  });

  it('shows launch at login off, and a click changes nothing', async () => {
    const page = await openTab('/settings/startup');
    const toggle = page.getByRole('switch', { name: 'Start automatically at login' });
    await toggle.waitFor();
    assert.equal(await toggle.getAttribute('aria-checked'), 'false');
    await toggle.click();
    assert.equal(await toggle.getAttribute('aria-checked'), 'false');
  });

  it('opens the help page on the section its address names, scrolled there and highlighted', async () => {
    const page = await openTab('/settings/help?section=spaces');
    await heading(page, 'Help Center').waitFor();
    const entry = page.locator('button[data-section="spaces"]');
    await page.waitForFunction(() => document.querySelector('[data-section="spaces"]')?.getAttribute('aria-current') === 'location', null, {
      timeout: 10_000,
    });
    // Scrolling has settled when the section's top sits near the top of the column.
    await page.waitForFunction(
      () => {
        const column = document.querySelector('[data-testid="help-column"]').getBoundingClientRect();
        const section = document.getElementById('spaces').getBoundingClientRect();
        return Math.abs(section.top - column.top) < 40;
      },
      null,
      { timeout: 10_000 },
    );
    assert.equal(await entry.getAttribute('aria-current'), 'location');
    assert.equal(await page.locator('button[data-section="getting-started"]').getAttribute('aria-current'), null);

    // A click on another entry moves there; scrolling the column moves the highlight with it.
    await page.locator('button[data-section="import-bookmarks"]').click();
    await page.waitForFunction(() => {
      const column = document.querySelector('[data-testid="help-column"]').getBoundingClientRect();
      return Math.abs(document.getElementById('import-bookmarks').getBoundingClientRect().top - column.top) < 40;
    });
    await page.getByTestId('help-column').evaluate((c) => c.scrollTo({ top: 0 }));
    await page.waitForFunction(
      () => document.querySelector('[data-section="getting-started"]').getAttribute('aria-current') === 'location',
    );
  });

  it('shows the about page without version and update check', async () => {
    const page = await openTab('/settings/about');
    await page.getByText('Quorvelline is an AI-powered local bookmark manager', { exact: false }).waitFor();
    assert.equal(await page.getByTestId('about-version').count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Check for Updates' }).count(), 0);
    assert.equal(await page.getByRole('link', { name: 'support@quorvelline.example.com' }).getAttribute('href'), 'mailto:support@quorvelline.example.com');
  });
});

describe('settings in the desktop window', () => {
  it('has no locks and ends the navigation with the version and the DEV badge', async () => {
    const { page } = await openWindow('/settings/support', {
      get_app_info: { name: 'Quorvelline', version: '1.9.5', description: '', isDev: true, httpPort: server.port },
    });
    await heading(page, 'Customer Support').waitFor();
    await page.getByTestId('settings-version').waitFor();
    assert.equal((await page.getByTestId('settings-version').textContent()).trim(), 'v1.9.5DEV');
    assert.equal(await settingsNav(page).locator('[data-locked]').count(), 0);

    await settingsNav(page).locator('[data-entry="about"]').click();
    await page.getByTestId('about-version').waitFor();
    assert.equal((await page.getByTestId('about-version').textContent()).trim(), 'Version: 1.9.5DEV');
  });

  it('checks for updates from the about page, and says what came of it', async () => {
    const held = deferred();
    const { page, desktop } = await openWindow('/settings/about', {
      'updater.check': sequence(
        null, // the automatic check after the start
        () => held.promise,
        () => {
          throw 'feed unreachable: connection refused';
        },
        { rid: 1, version: '2.0.0', currentVersion: '1.9.5', date: '2026-12-01', body: '' },
      ),
    });
    await until(async () => desktop.callsOf('updater.check').length === 1, 'the automatic check');
    const check = page.getByRole('button', { name: 'Check for Updates' });
    await check.click();
    const checking = page.getByRole('button', { name: 'Checking...' });
    await checking.waitFor();
    assert.equal(await checking.isDisabled(), true);
    held.resolve(null);
    await page.getByText('You are using the latest version').waitFor();

    await check.click();
    await page.getByText('Failed to check for updates: feed unreachable: connection refused').waitFor();
    await check.click();
    // An offer opens the update dialog.
    await page.getByRole('dialog').getByText('New Version Available').waitFor();
    assert.equal(await page.getByRole('dialog').getByText('v2.0.0').count(), 1);
    assert.equal(desktop.callsOf('updater.check').length, 4);
    const sent = desktop.callsOf('analytics.track_event').filter((e) => e.name === 'update_available');
    assert.deepEqual(sent.map((e) => e.props), [{ version: '2.0.0' }]);
  });

  it('leaves the footer out when the app information cannot be read', async () => {
    const { page } = await openWindow('/settings/language', {
      get_app_info: () => {
        throw { code: 'DATABASE_ERROR', message: 'gone' };
      },
    });
    await heading(page, 'Language Settings').waitFor();
    await page.getByRole('link', { name: 'Help' }).waitFor();
    assert.equal(await page.getByTestId('settings-version').count(), 0);
  });

  it('copies the browser address with a check for two seconds, and opens it through the URL opener', async () => {
    const { page, desktop } = await openWindow('/settings/browser', { 'opener.open_url': null });
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url('/') });
    const address = `http://127.0.0.1:${server.port}`;
    await page.getByTestId('browser-address').filter({ hasText: address }).waitFor();

    const copy = page.getByRole('button', { name: 'Copy Link' });
    await copy.click();
    await page.locator('[data-copied]').waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address);
    await page.locator('[data-copied]').waitFor({ state: 'detached', timeout: 10_000 });

    await page.getByRole('main').getByRole('button', { name: 'Open in Browser', exact: true }).click();
    await waitForCalls(desktop, 'opener.open_url', 1);
    assert.deepEqual(desktop.callsOf('opener.open_url'), [{ url: address }]);
  });

  it('reads and switches launch at login through the desktop app', async () => {
    let enabled = false;
    const { page, desktop } = await openWindow('/settings/startup', {
      'autostart.is_enabled': () => enabled,
      'autostart.enable': () => {
        enabled = true;
      },
      'autostart.disable': () => {
        throw 'cannot remove the entry';
      },
    });
    const toggle = page.getByRole('switch', { name: 'Start automatically at login' });
    await toggle.waitFor();
    assert.equal(await toggle.getAttribute('aria-checked'), 'false');
    await toggle.click();
    await page.waitForFunction(() => document.querySelector('[role="switch"]')?.getAttribute('aria-checked') === 'true');
    // A refused change keeps the switch where it was.
    await page.getByRole('switch').click();
    await waitForCalls(desktop, 'autostart.disable', 1);
    await page.getByRole('switch').waitFor();
    assert.equal(await page.getByRole('switch').getAttribute('aria-checked'), 'true');
  });
});

async function waitForCalls(desktop, command, count) {
  for (let i = 0; i < 200 && desktop.callsOf(command).length < count; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.equal(desktop.callsOf(command).length, count, `${command} calls`);
}
