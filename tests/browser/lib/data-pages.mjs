// Shared pieces of the data page journeys: a server with two spaces, the desktop window over a
// scripted bridge with the browser's own confirm and alert boxes noted, and fixtures of the
// backup commands.
import assert from 'node:assert/strict';
import { after, afterEach, before } from 'node:test';
import { baseDesktopAnswers, installScriptedDesktop } from './fake-desktop.mjs';
import { completeOnboarding, launchBrowser, removeTemps, startServer } from './harness.mjs';
import { seedSpace, selectSpace } from './seed.mjs';

export const NO_DIR = { enabled: false, backupDir: null, intervalHours: 24, maxBackups: 7, lastBackupAt: null };
export const WITH_DIR = {
  enabled: true,
  backupDir: '/home/u/Backups',
  intervalHours: 24,
  maxBackups: 7,
  lastBackupAt: '2025-03-10T12:00:00Z',
};
export const ICLOUD = { name: 'iCloud Drive', path: '/Users/u/Library/Mobile Documents/com~apple~CloudDocs', provider: 'icloud' };
export const HISTORY = [
  {
    filename: 'quorvelline_backup_20250310_120000.db',
    path: '/home/u/Backups/quorvelline_backup_20250310_120000.db',
    size: 1536,
    createdAt: '2025-03-10T12:00:00Z',
    bookmarkCount: 42,
    isValid: true,
  },
  {
    filename: 'quorvelline_backup_20250309_120000.db',
    path: '/home/u/Backups/quorvelline_backup_20250309_120000.db',
    size: 1023,
    createdAt: '2025-03-09T12:00:00Z',
    bookmarkCount: null,
    isValid: false,
  },
  {
    filename: 'quorvelline_backup_20250308_120000.db',
    path: '/home/u/Backups/quorvelline_backup_20250308_120000.db',
    size: 5 * 1024 * 1024,
    createdAt: '2025-03-08T12:00:00Z',
    bookmarkCount: 1200,
    isValid: true,
  },
];

/**
 * Registers the file's hooks: one server with the spaces "Work" and a long-named "Travel ..." for
 * all its journeys, and the browser of each journey closed after it.
 */
export function dataJourneys() {
  const ctx = {
    server: undefined,
    work: undefined,
    travel: undefined,
    browser: undefined,
    /** The desktop window at `path`; confirm boxes are answered with `page.reply` (OK by default). */
    async openWindow(path, answers, { language = 'en', theme = 'light', spaceId = ctx.work.spaceId } = {}) {
      ctx.browser = await launchBrowser();
      const page = ctx.browser.pages()[0];
      await page.addInitScript(completeOnboarding, { language, theme });
      await page.addInitScript(selectSpace, spaceId);
      await page.addInitScript(countOpenRequests);
      const desktop = await installScriptedDesktop(page, baseDesktopAnswers(ctx.server, answers));
      const dialogs = [];
      page.reply = true;
      page.on('dialog', (dialog) => {
        dialogs.push({ type: dialog.type(), message: dialog.message() });
        if (dialog.type() === 'confirm' && !page.reply) void dialog.dismiss();
        else void dialog.accept();
      });
      await page.goto(ctx.server.url(path));
      return { page, desktop, dialogs };
    },
  };
  before(async () => {
    ctx.server = await startServer();
    ctx.work = await seedSpace(ctx.server, [{ title: 'Rust Book' }], { name: 'Work', icon: '💼' });
    ctx.travel = await seedSpace(ctx.server, [], { name: 'Travel plans for the long summer holidays in the mountains' });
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

// Runs in the page before its scripts: counts its requests not yet answered.
function countOpenRequests() {
  let open = 0;
  const fetchOnce = window.fetch;
  window.fetch = function (...args) {
    open += 1;
    return fetchOnce.apply(this, args).finally(() => {
      open -= 1;
    });
  };
  Object.defineProperty(window, 'qvRequestsOpen', { get: () => open });
}

/**
 * Waits until the requests the page has sent are answered: a journey that changes something behind
 * the page's back first lets the page's own reads (the spaces it reads as a page opens) see the state
 * before, so the step that follows meets the change instead of a read that already took it in.
 */
export const requestsAnswered = (page) => until(() => page.evaluate(() => window.qvRequestsOpen === 0), "the page's requests answered");

/** The analytics events sent, as [name] or [name, props]. */
export const tracked = (desktop) =>
  desktop.callsOf('analytics.track_event').map((a) => (a.props ? [a.name, a.props] : [a.name]));
/** The highlighted choices of a row, as "frequency-24". */
export const pressed = (page, group) =>
  page.locator(`[data-choice^="${group}-"][aria-pressed="true"]`).evaluateAll((els) => els.map((e) => e.dataset.choice));
/** The lines of a result box: its title and each line below it. */
export const lines = (box) => box.evaluate((el) => [...el.querySelectorAll('p')].map((p) => p.textContent).join('\n'));
export const until = async (check, what, rounds = 200) => {
  for (let i = 0; i < rounds; i += 1) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.fail(`timed out waiting for ${what}`);
};
