// Journeys through the AI assistant page and the four AI feature settings pages, over the local API.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { startServer, tempDir } from './lib/harness.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { apiClient } from './lib/seed.mjs';

const server = useServer();
const api = apiClient(server);

async function openTab(target, path) {
  const page = await newPage();
  await page.goto(target.url(path));
  return page;
}

const save = (page) => page.getByRole('button', { name: 'Save Settings' });
const switchOf = (page, name) => page.locator(`[data-setting="${name}"] [role="switch"]`);
const configured = { apiUrl: 'https://api.openai.com/v1', apiKey: 'sk-1', modelName: 'gpt-4o-mini' };

// Each page: a switch to turn, and the record it saves when that switch is turned from the stored one.
const PAGES = [
  { feature: 'tags', title: 'Smart Tags', toggle: 'onlyExistingTags' },
  { feature: 'summary', title: 'Smart Summary', toggle: 'autoGenerate' },
  { feature: 'folder', title: 'Smart Folder', toggle: 'enabled' },
  { feature: 'title', title: 'Smart Title', toggle: 'autoGenerate' },
];

describe('AI feature settings pages', () => {
  for (const { feature, title, toggle } of PAGES) {
    it(`${feature}: a switch turned back leaves Save off; a save shows "Saved" for a while and is stored`, async () => {
      await api.post('/ai/config', configured);
      const stored = await api.get(`/ai/${feature}/config`);
      const page = await openTab(server, `/ai/${feature}`);
      await page.getByRole('heading', { name: title, exact: true }).waitFor();
      assert.equal(await page.getByTestId('ai-config-banner').count(), 0);
      const control = switchOf(page, toggle);
      assert.equal(await control.getAttribute('aria-checked'), String(stored[toggle]));
      assert.equal(await save(page).isDisabled(), true);

      await control.click();
      assert.equal(await save(page).isDisabled(), false);
      await control.click();
      assert.equal(await save(page).isDisabled(), true);

      await control.click();
      await page.locator('[data-setting="language"] [data-value="english"]').click();
      const posted = page.waitForRequest((r) => r.url().endsWith(`/api/ai/${feature}/config`) && r.method() === 'POST');
      await save(page).click();
      const expected = { ...stored, [toggle]: !stored[toggle], language: 'english' };
      assert.deepEqual(JSON.parse((await posted).postData()), expected);
      const saved = page.getByRole('status').filter({ hasText: 'Saved' });
      await saved.waitFor();
      assert.equal(await save(page).isDisabled(), true);
      await saved.waitFor({ state: 'detached', timeout: 10_000 });
      assert.deepEqual(await api.get(`/ai/${feature}/config`), expected);
    });
  }

  it('hides the saved notice at the next change', async () => {
    const page = await openTab(server, '/ai/folder');
    await save(page).waitFor();
    await page.locator('[data-setting="language"] [data-value="chinese"]').click();
    await save(page).click();
    await page.getByRole('status').filter({ hasText: 'Saved' }).waitFor();
    await page.locator('[data-setting="language"] [data-value="system"]').click();
    assert.equal(await page.getByRole('status').filter({ hasText: 'Saved' }).count(), 0);
  });

  it('offers 3 or 5 tags, and the title page\'s "system" follows the original', async () => {
    await api.post('/ai/tags/config', { enabled: true, maxTags: 4, onlyExistingTags: false, language: 'system' });
    const page = await openTab(server, '/ai/tags');
    const choices = page.locator('[data-setting="maxTags"] [role="radio"]');
    await choices.first().waitFor();
    assert.deepEqual(await choices.allTextContents(), ['Up to 3', 'Up to 5']);
    // A stored 4 highlights neither choice.
    assert.deepEqual(await choices.evaluateAll((c) => c.map((e) => e.getAttribute('aria-checked'))), ['false', 'false']);
    assert.equal(await page.locator('[data-setting="language"] [data-value="system"]').textContent(), 'Follow System');

    await page.goto(server.url('/ai/title'));
    await page.locator('[data-setting="language"] [data-value="system"]').filter({ hasText: 'Follow Original' }).waitFor();
    // No switch for `enabled` on the title page: only the automatic title.
    assert.equal(await page.getByRole('switch').count(), 1);
  });
});

describe('AI service not configured', () => {
  it('shows the banners, disables only the summary switch, and the banner leads to the settings', async () => {
    await api.post('/ai/config', { ...configured, apiKey: '   ' });
    const page = await openTab(server, '/ai');
    const banner = page.getByTestId('ai-config-banner');
    await banner.waitFor();
    assert.equal((await banner.locator('p').textContent()).trim(), 'AI API not configured，Please complete the configuration to use AI features.');
    assert.equal(await page.locator('[data-card]').count(), 6);

    await page.locator('[data-card="summary"]').click();
    // The overview's banner stays until the summary page replaces it: wait for the page's own words.
    await page.waitForURL('**/ai/summary');
    const summaryBanner = banner.filter({ hasText: 'AI API not configured, please configure AI API settings first.' });
    await summaryBanner.waitFor();
    assert.equal((await summaryBanner.locator('p').textContent()).trim(), 'AI API not configured, please configure AI API settings first.');
    assert.equal(await switchOf(page, 'autoGenerate').isDisabled(), true);
    assert.equal(await page.locator('[data-setting="language"] [data-value="chinese"]').isDisabled(), false);

    await page.getByRole('button', { name: 'Back' }).click();
    await page.locator('[data-card="tags"]').click();
    await page.waitForURL('**/ai/tags');
    await banner.waitFor();
    assert.equal(await switchOf(page, 'enabled').isDisabled(), false);
    await page.getByRole('button', { name: 'Go to Settings' }).click();
    await page.locator('[data-preset="openai"]').waitFor();
    assert.equal(new URL(page.url()).pathname, '/settings/ai');
  });
});

describe('AI settings file that cannot be written', () => {
  it('shows the save error on the folder and title pages only, and stays dirty', async () => {
    const dataDir = await tempDir('qv-ai-unwritable-');
    // The settings file's place is taken by a folder, so every save fails for real.
    await mkdir(join(dataDir, 'ai_config.json'));
    const broken = await startServer({ dataDir });
    try {
      for (const { feature, toggle, shows } of [
        { feature: 'folder', toggle: 'enabled', shows: true },
        { feature: 'title', toggle: 'autoGenerate', shows: true },
        { feature: 'tags', toggle: 'enabled', shows: false },
      ]) {
        const page = await openTab(broken, `/ai/${feature}`);
        await switchOf(page, toggle).click();
        const answered = page.waitForResponse((r) => r.url().endsWith(`/api/ai/${feature}/config`) && r.request().method() === 'POST');
        await save(page).click();
        assert.equal((await answered).status(), 400);
        const error = page.getByRole('alert').filter({ hasText: 'Save failed, please try again' });
        if (shows) await error.waitFor();
        await page.waitForFunction(() => document.querySelector('button[aria-busy]') === null);
        assert.equal(await error.count(), shows ? 1 : 0);
        assert.equal(await save(page).isDisabled(), false);
        // The next change clears the error.
        if (shows) {
          await page.locator('[data-setting="language"] [data-value="english"]').click();
          assert.equal(await error.count(), 0);
        }
        await page.context().close();
      }
    } finally {
      await broken.stop();
    }
  });
});
