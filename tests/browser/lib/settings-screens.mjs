// Screenshots of every settings page and AI page in one language and both themes, for people to look
// at (QV_BROWSER_ARTIFACTS). Each screen is also checked for text that runs out of its box. One test
// file per language keeps each file well inside its time.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { baseDesktopAnswers, installScriptedDesktop } from './fake-desktop.mjs';
import { artifactDir } from './harness.mjs';
import { newPage, useServer } from './journey.mjs';
import { overflowing } from './looks.mjs';
import { seedSpace } from './seed.mjs';

export function settingsScreens(language) {
  let spaceId;
  const server = useServer({
    async seed() {
      ({ spaceId } = await seedSpace(server, [
        { folder: 'Work', children: [{ folder: 'Archive 2023 — old project notes and drafts' }] },
        { folder: 'Reading list' },
      ]));
    },
  });

  const SETTINGS_PAGES = ['browser', 'startup', 'language', 'ai', 'backup', 'import', 'export', 'support', 'help', 'about'];
  const AI_PAGES = ['', '/tags', '/summary', '/folder', '/title', '/cleanup'];

  for (const theme of ['light', 'dark']) {
    describe(`screens ${language} ${theme}`, () => {
      it('every settings and AI page in the desktop window', async () => {
        const page = await newPage({ settings: { language, theme }, spaceId });
        await installScriptedDesktop(
          page,
          baseDesktopAnswers(server, {
            get_app_info: { name: 'Quorvelline', version: '1.9.5', description: '', isDev: true, httpPort: server.port },
            get_ai_config: { apiUrl: 'https://api.deepseek.com/v1', apiKey: 'sk-demo', modelName: 'deepseek-chat' },
            test_ai_connection: { success: true, message: '连接成功', modelInfo: 'deepseek-chat' },
            'autostart.is_enabled': true,
          }),
        );
        const shots = await artifactDir();
        const problems = [];
        for (const name of SETTINGS_PAGES) {
          await page.goto(server.url(`/settings/${name}`));
          await page.locator(`nav [data-entry="${name}"][aria-current="page"]`).waitFor();
          await page.waitForLoadState('networkidle');
          if (name === 'ai') {
            await page.locator('[data-preset]').first().waitFor();
            await page.getByRole('button', { name: language === 'en' ? 'Test Connection' : '测试连接' }).click();
            await page.getByTestId('test-result').waitFor();
          }
          problems.push(...(await page.evaluate(overflowing)).map((t) => `${name}: ${t}`));
          await page.screenshot({ path: join(shots, `settings-${name}-${language}-${theme}.png`) });
        }
        for (const name of AI_PAGES) {
          await page.goto(server.url(`/ai${name}`));
          await page.locator('h1').first().waitFor();
          await page.waitForLoadState('networkidle');
          await page.waitForFunction(() => !document.querySelector('main [role="status"] .animate-spin'));
          problems.push(...(await page.evaluate(overflowing)).map((t) => `ai${name}: ${t}`));
          await page.screenshot({ path: join(shots, `ai${name.replace('/', '-') || '-assistant'}-${language}-${theme}.png`) });
        }
        assert.deepEqual(problems, []);
      });

      it('the settings area in a browser tab', async () => {
        const page = await newPage({ settings: { language, theme } });
        const shots = await artifactDir();
        await page.goto(server.url('/settings/export'));
        await page.getByTestId('desktop-only-notice').waitFor();
        await page.locator('nav [data-entry="backup"]').hover();
        await page.getByRole('tooltip').first().waitFor();
        await page.screenshot({ path: join(shots, `settings-tab-notice-${language}-${theme}.png`) });
        await page.goto(server.url('/settings/help?section=ai-features'));
        await page.waitForFunction(() => document.querySelector('[data-section="ai-features"]')?.getAttribute('aria-current') === 'location');
        await page.screenshot({ path: join(shots, `settings-tab-help-${language}-${theme}.png`) });
      });
    });
  }
}
