// Journeys through the AI service settings page: over HTTP in a tab, over the commands in the window.
import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { baseDesktopAnswers, installScriptedDesktop, sequence } from './lib/fake-desktop.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { apiClient } from './lib/seed.mjs';

const server = useServer();
const api = apiClient(server);

beforeEach(async () => {
  await api.post('/ai/config', { apiUrl: 'https://api.openai.com/v1', apiKey: '', modelName: 'gpt-4o-mini' });
});

async function openTab(path, settings) {
  const page = await newPage({ settings });
  await page.goto(server.url(path));
  return page;
}

const tile = (page, id) => page.locator(`[data-preset="${id}"]`);
const checkedTiles = (page) =>
  page.locator('[data-preset][aria-checked="true"]').evaluateAll((tiles) => tiles.map((t) => t.dataset.preset));
const saveButton = (page) => page.getByRole('button', { name: 'Save Configuration' });

describe('AI service settings in a browser tab', () => {
  it('saves a preset with its key over HTTP, and detects the preset of the stored address after a reload', async () => {
    const page = await openTab('/settings/ai');
    await tile(page, 'openai').waitFor();
    // The English UI offers four tiles with OpenAI recommended, and no test in a tab.
    assert.deepEqual(await page.locator('[data-preset]').evaluateAll((t) => t.map((e) => e.dataset.preset)), [
      'openai',
      'deepseek',
      'ollama',
      'custom',
    ]);
    assert.equal(await page.getByRole('button', { name: 'Test Connection' }).count(), 0);
    assert.equal(await saveButton(page).isDisabled(), true);

    await tile(page, 'deepseek').click();
    await page.locator('#ai-key').fill('sk-typed');
    await tile(page, 'openai').click();
    // Switching between presets that need a key keeps the typed key and takes the new default model.
    assert.equal(await page.locator('#ai-key').inputValue(), 'sk-typed');
    assert.equal(await page.locator('#ai-model').inputValue(), 'gpt-4o-mini');
    await tile(page, 'deepseek').click();
    await page.locator('#ai-model').selectOption('deepseek-reasoner');

    const posted = page.waitForRequest((r) => r.url().endsWith('/api/ai/config') && r.method() === 'POST');
    await saveButton(page).click();
    assert.deepEqual(JSON.parse((await posted).postData()), {
      apiUrl: 'https://api.deepseek.com/v1',
      apiKey: 'sk-typed',
      modelName: 'deepseek-reasoner',
    });
    await page.waitForFunction(() => document.querySelector('button[aria-busy]') === null);
    assert.equal(await saveButton(page).isDisabled(), true);

    await page.reload();
    await tile(page, 'deepseek').waitFor();
    await page.waitForFunction(() => document.querySelector('[data-preset="deepseek"]')?.getAttribute('aria-checked') === 'true');
    assert.deepEqual(await checkedTiles(page), ['deepseek']);
    assert.equal(await page.locator('#ai-key').inputValue(), 'sk-typed');
    assert.equal(await page.locator('#ai-key').getAttribute('type'), 'password');
    assert.equal(await page.locator('#ai-model').inputValue(), 'deepseek-reasoner');
  });

  it('shows a stored DashScope address in English with no tile, its models, and a stored model of its own', async () => {
    await api.post('/ai/config', {
      apiUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1',
      apiKey: 'k',
      modelName: 'qwen-long',
    });
    const page = await openTab('/settings/ai');
    await page.locator('#ai-model').waitFor();
    assert.deepEqual(await checkedTiles(page), []);
    const options = await page.locator('#ai-model option').evaluateAll((o) => o.map((e) => e.value));
    assert.deepEqual(options, ['qwen-turbo', 'qwen-plus', 'qwen-max', 'custom']);
    assert.equal(await page.locator('#ai-model').inputValue(), 'custom');
    assert.equal(await page.getByTestId('custom-model').inputValue(), 'qwen-long');
  });

  it('takes the Ollama preset with no key typed, and the service then counts as configured', async () => {
    const page = await openTab('/ai');
    await page.getByTestId('ai-config-banner').waitFor();
    await page.getByRole('button', { name: 'Go to Settings' }).click();
    await tile(page, 'ollama').waitFor();
    assert.equal(new URL(page.url()).pathname, '/settings/ai');

    await tile(page, 'ollama').click();
    await page.getByTestId('ollama-note').waitFor();
    assert.equal(await page.locator('#ai-key').count(), 0);
    const posted = page.waitForRequest((r) => r.url().endsWith('/api/ai/config') && r.method() === 'POST');
    await saveButton(page).click();
    assert.deepEqual(JSON.parse((await posted).postData()), {
      apiUrl: 'http://localhost:11434/v1',
      apiKey: 'ollama',
      modelName: 'llama3.2',
    });

    await page.reload();
    await page.getByTestId('ollama-note').waitFor();
    assert.deepEqual(await checkedTiles(page), ['ollama']);
    // The banner is drawn, or not, once the page's own read of the settings has answered.
    const configRead = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/ai/config' && r.request().method() === 'GET');
    await page.getByRole('link', { name: 'AI Assistant' }).click();
    await page.locator('[data-card="cleanup"]').waitFor();
    const answer = await configRead;
    assert.equal(answer.status(), 200);
    await answer.finished();
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    assert.equal(await page.getByTestId('ai-config-banner').count(), 0);
  });

  it('opens the advanced section for the custom tile and leaves the fields as they were', async () => {
    await api.post('/ai/config', { apiUrl: 'https://api.deepseek.com/v1', apiKey: 'sk-1', modelName: 'deepseek-chat' });
    const page = await openTab('/settings/ai', { language: 'zh' });
    await tile(page, 'qwen').waitFor();
    assert.equal((await page.locator('[data-preset]').count()), 5);
    await tile(page, 'custom').click();
    const url = page.locator('#ai-url');
    await url.waitFor();
    assert.equal(await url.inputValue(), 'https://api.deepseek.com/v1');
    assert.equal(await page.locator('#ai-model').inputValue(), 'deepseek-chat');
    assert.equal(await page.locator('#ai-key').inputValue(), 'sk-1');
    assert.equal(await page.getByRole('button', { name: '保存配置' }).isDisabled(), true);
  });
});

describe('AI service settings in the desktop window', () => {
  const STORED = { apiUrl: 'https://api.openai.com/v1', apiKey: 'sk-stored', modelName: 'gpt-4o' };

  async function openWindow(extra) {
    const page = await newPage();
    const desktop = await installScriptedDesktop(page, baseDesktopAnswers(server, extra));
    await page.goto(server.url('/settings/ai'));
    await tile(page, 'openai').waitFor();
    return { page, desktop };
  }

  it('shows a failed connection test in red with its message, and any edit clears it', async () => {
    const { page, desktop } = await openWindow({
      get_ai_config: STORED,
      test_ai_connection: sequence(
        { success: false, message: '连接失败: error sending request for url (https://api.openai.com/v1/chat/completions)' },
        () => {
          throw { code: 'VALIDATION_ERROR', message: 'Failed to open store: permission denied' };
        },
        { success: true, message: '连接成功', modelInfo: 'gpt-4o-2024-08-06' },
      ),
    });
    const test = page.getByRole('button', { name: 'Test Connection' });
    const result = page.getByTestId('test-result');

    await test.click();
    await result.waitFor();
    assert.equal(await result.getAttribute('data-success'), 'false');
    assert.equal(
      (await result.textContent()).trim(),
      '连接失败: error sending request for url (https://api.openai.com/v1/chat/completions)',
    );
    assert.equal(desktop.callsOf('set_ai_config').length, 0);

    await test.click();
    await result.filter({ hasText: 'Failed to open store: permission denied' }).waitFor();

    await test.click();
    await result.filter({ hasText: '连接成功' }).waitFor();
    assert.equal(await result.getAttribute('data-success'), 'true');
    assert.ok((await result.textContent()).includes('Model: gpt-4o-2024-08-06'));

    await page.locator('#ai-key').fill('sk-other');
    await result.waitFor({ state: 'detached' });
  });

  it('saves the edited form before testing it', async () => {
    let stored = STORED;
    const { page, desktop } = await openWindow({
      get_ai_config: () => stored,
      set_ai_config: ({ config }) => {
        stored = config;
      },
      test_ai_connection: () => ({ success: stored.apiKey === 'sk-new', message: `tested ${stored.apiKey}` }),
    });
    await page.locator('#ai-key').fill('sk-new');
    await page.getByRole('button', { name: 'Test Connection' }).click();
    await page.getByTestId('test-result').filter({ hasText: 'tested sk-new' }).waitFor();
    assert.deepEqual(
      desktop.calls.map((c) => c.command).filter((c) => c.includes('ai_')),
      ['get_ai_config', 'set_ai_config', 'test_ai_connection'],
    );
    assert.deepEqual(desktop.callsOf('set_ai_config'), [{ config: { ...STORED, apiKey: 'sk-new' } }]);
    assert.equal(await saveButton(page).isDisabled(), true);
  });

  it('needs no key to test the Ollama preset, but an address and a model', async () => {
    const { page } = await openWindow({
      get_ai_config: { apiUrl: 'http://localhost:11434/v1', apiKey: 'ollama', modelName: 'qwen2.5' },
    });
    const test = page.getByRole('button', { name: 'Test Connection' });
    await page.getByTestId('ollama-note').waitFor();
    assert.equal(await test.isDisabled(), false);
    await page.locator('#ai-model').selectOption('custom');
    assert.equal(await test.isDisabled(), true);
  });
});
