// Journeys through the application shell in a plain browser tab served by the headless server.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { artifactDir } from './lib/harness.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { waitForCount } from './lib/bookmarks-page.mjs';
import { LOOKS, setLook, shoot } from './lib/looks.mjs';
import { seedSpace } from './lib/seed.mjs';

const server = useServer();

async function openPage(path, { onboarded = true, locale, settings, spaceId } = {}) {
  const page = await newPage({ locale, settings, onboarded, spaceId });
  await page.goto(server.url(path));
  return page;
}

const heading = (page, name) => page.getByRole('heading', { name, exact: true });

describe('browser tab', () => {
  it('shows the first-run screen, and "Get Started" opens the bookmarks page, which survives a reload', async () => {
    const page = await openPage('/settings/about', { onboarded: false });
    await heading(page, 'Welcome to Quorvelline').waitFor();
    assert.equal(await page.getByRole('navigation', { name: 'main' }).count(), 0);

    await page.getByRole('button', { name: 'Get Started' }).click();
    await heading(page, 'Bookmarks').waitFor();
    assert.equal(new URL(page.url()).pathname, '/');

    await page.reload();
    await heading(page, 'Bookmarks').waitFor();
    assert.equal(await heading(page, 'Welcome to Quorvelline').count(), 0);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('quorvelline-settings')));
    assert.equal(stored.state.hasCompletedOnboarding, true);
    assert.equal(stored.version, 0);
  });

  it('reloads a deep link to the same screen', async () => {
    const page = await openPage('/settings/help?section=spaces');
    await heading(page, 'Help Center').waitFor();
    await page.reload();
    await heading(page, 'Help Center').waitFor();
    const url = new URL(page.url());
    assert.equal(url.pathname + url.search, '/settings/help?section=spaces');
    assert.equal(await page.getByRole('link', { name: 'Settings' }).getAttribute('aria-current'), 'page');
  });

  it('sends the token of the page with every API request', async () => {
    const page = await newPage();
    const tokens = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname.startsWith('/api/')) tokens.push(request.headers()['x-api-token']);
    });
    const spaces = page.waitForResponse((r) => r.url().endsWith('/api/spaces'));
    const children = page.waitForRequest((r) => r.url().includes('/api/folders/root/children'));
    await page.goto(server.url('/'));
    assert.equal((await spaces).status(), 200);
    await children;
    await page.getByTestId('space-selector').waitFor();
    assert.ok(tokens.length >= 2, `only ${tokens.length} API requests seen`);
    assert.deepEqual(new Set(tokens), new Set([server.token]));
  });

  it('switches language and theme, and both survive a reload', async () => {
    const page = await openPage('/settings/language');
    await heading(page, 'Language Settings').waitFor();
    const shots = await artifactDir();
    await page.screenshot({ path: join(shots, 'shell-en.png') });

    await page.getByRole('button', { name: '简体中文' }).click();
    await heading(page, '语言设置').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('quorvelline-language')), 'zh');

    await page.getByRole('button', { name: '切换主题' }).click();
    await page.getByRole('menuitem', { name: '深色' }).click();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);

    await page.reload();
    await heading(page, '语言设置').waitFor();
    assert.equal(await page.getByRole('link', { name: '书签' }).count(), 1);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), true);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('quorvelline-settings')));
    assert.deepEqual([stored.state.language, stored.state.theme], ['zh', 'dark']);
    await page.screenshot({ path: join(shots, 'shell-zh-dark.png') });

    await page.getByRole('button', { name: '切换主题' }).click();
    await page.getByRole('menuitem', { name: '浅色' }).click();
    await page.getByRole('button', { name: 'English' }).click();
    await heading(page, 'Language Settings').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
  });

  it('follows the system language when the setting is "system"', async () => {
    const page = await openPage('/', { locale: 'zh-TW', settings: { language: 'system' } });
    await heading(page, '书签').waitFor();
  });
});

describe('server restart', () => {
  it('makes the next load of an old tab ask for a reload in its language, not a retry, and the reload recovers', async () => {
    for (const [language, bookmarks, aiAssistant, expired, reload] of [
      ['en', 'Bookmarks', 'AI Assistant', 'Quorvelline has restarted since this page was opened. Reload the page to go on.', 'Reload page'],
      ['zh', '书签', 'AI 助手', '打开此页面后 Quorvelline 已重新启动，请重新加载页面后继续。', '重新加载页面'],
    ]) {
      // Something in each read of the first load, so the page shows when each has answered.
      const { spaceId, ids } = await seedSpace(server, [{ folder: 'Reading' }, { title: 'Kept', tags: ['old-tab'], favorite: true }]);
      const page = await openPage('/', { settings: { language }, spaceId });
      await heading(page, bookmarks).waitFor();
      // An old tab: every read of its first load answered before the app restarts (a sidebar read
      // cut by the restart would say so beside the list, rightly). A quiet network is no sign of
      // that: a busy page sends its reads well after its scripts have come.
      const sidebar = page.getByRole('complementary', { name: bookmarks });
      await sidebar.locator(`[data-folder-id="${ids.Reading}"]`).waitFor();
      await sidebar.locator('[data-tag="old-tab"]').waitFor();
      await sidebar.getByTestId('favorites-badge').filter({ hasText: '1' }).waitFor();
      await waitForCount(page, 2);

      await server.restart();

      await page.getByRole('link', { name: aiAssistant }).click();
      await heading(page, aiAssistant).waitFor();
      await page.getByRole('link', { name: bookmarks }).click();
      const alert = page.getByRole('alert');
      await alert.waitFor();
      assert.equal(await alert.textContent(), expired);
      // A retry would send the same stale token: the one way on is a reload.
      assert.deepEqual(await alert.locator('..').getByRole('button').allInnerTexts(), [reload]);

      const answer = page.waitForResponse((r) => r.url().includes('/api/folders/root/children'));
      await page.getByRole('button', { name: reload }).click();
      assert.equal((await answer).status(), 200);
      await heading(page, bookmarks).waitFor();
      assert.equal(await page.getByRole('alert').count(), 0);
      await page.context().close();
    }
  });
});

describe('unknown address', () => {
  it('shows a not-found view in the shell, with the way back to the bookmarks, in both languages', async () => {
    for (const [language, title, hint, back, bookmarks] of [
      ['en', 'Page not found', 'Nothing in Quorvelline lives at /no/such/page.', 'Back to bookmarks', 'Bookmarks'],
      ['zh', '页面不存在', 'Quorvelline 中没有地址为 /no/such/page 的页面。', '返回书签', '书签'],
    ]) {
      const page = await openPage('/no/such/page', { settings: { language } });
      await heading(page, title).waitFor();
      assert.equal(await page.getByRole('navigation', { name: 'main' }).count(), 1);
      assert.ok((await page.getByRole('main').innerText()).includes(hint), language);

      await page.getByRole('link', { name: back }).click();
      await heading(page, bookmarks).waitFor();
      assert.equal(new URL(page.url()).pathname, '/');
      assert.equal(await heading(page, title).count(), 0);
      await page.context().close();
    }
  });

  it('looks right in both themes and both languages', async () => {
    const page = await openPage('/no/such/page');
    for (const look of LOOKS) {
      await setLook(page, look);
      await heading(page, look.language === 'en' ? 'Page not found' : '页面不存在').waitFor();
      await shoot(page, 'not-found', look);
    }
  });
});
