// Shared pieces of the update dialog journeys: the offer, the desktop window over a scripted
// bridge with a server of its own per file, and what the dialog shows.
import assert from 'node:assert/strict';
import { after, afterEach, before } from 'node:test';
import { baseDesktopAnswers, installScriptedDesktop } from './fake-desktop.mjs';
import { completeOnboarding, launchBrowser, removeTemps, startServer } from './harness.mjs';

export const OFFER = {
  rid: 3,
  version: '2.0.0',
  currentVersion: '1.9.5',
  date: '2025-04-01T00:00:00Z',
  body: '• Faster search across every space\n• A calmer dark theme\n• Import keeps folder order',
};
export const PROGRESS = 'update-download-progress';

/** Registers the file's hooks: one server for all its journeys, each journey's browser closed after it. */
export function updateJourneys() {
  const ctx = {
    server: undefined,
    browser: undefined,
    /** The desktop window at `path`; `skipped` is stored as the skipped version before the page loads. */
    async openWindow(path, answers, { language = 'en', theme = 'light', skipped } = {}) {
      ctx.browser = await launchBrowser();
      const page = ctx.browser.pages()[0];
      await page.addInitScript(completeOnboarding, { language, theme });
      if (skipped) await page.addInitScript((v) => localStorage.setItem('quorvelline_version_skipped', v), skipped);
      const desktop = await installScriptedDesktop(page, baseDesktopAnswers(ctx.server, answers));
      await page.goto(ctx.server.url(path));
      return { page, desktop };
    },
  };
  before(async () => {
    ctx.server = await startServer();
  });
  after(async () => {
    await ctx.server?.stop();
    await removeTemps();
  });
  afterEach(async () => {
    await ctx.browser?.close();
    ctx.browser = undefined;
  });
  return ctx;
}

export const dialog = (page) => page.getByRole('dialog');
export const tracked = (desktop) => desktop.callsOf('analytics.track_event').map((a) => a.name);
export const until = async (check, what, rounds = 400) => {
  for (let i = 0; i < rounds; i += 1) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.fail(`timed out waiting for ${what}`);
};
export const updateNow = (page, { language }) =>
  dialog(page).getByRole('button', { name: language === 'en' ? 'Update Now' : '立即更新' });
export const status = (page) => page.getByTestId('update-dialog').getAttribute('data-status');
