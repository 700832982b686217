import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetApiStateForTests } from '../lib/api/client';
import { installFakeBridge } from '../test/fake-bridge';
import { isAiConfigured, useAiConfigStore } from './aiConfig';

const STORED = { apiUrl: 'https://api.deepseek.com/v1', apiKey: 'sk-1', modelName: 'deepseek-chat' };
let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  resetApiStateForTests();
  useAiConfigStore.setState({ config: null, isLoading: false, isTesting: false, testResult: null });
  window.__QUORVELLINE_API_TOKEN__ = 't';
  fetchMock = vi.fn(async () => new Response(JSON.stringify(STORED)));
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  delete window.__QUORVELLINE_API_TOKEN__;
  delete window.__QUORVELLINE_DESKTOP__;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('AI service settings store', () => {
  it('loads and saves over HTTP in a browser tab, and refuses the test there', async () => {
    await useAiConfigStore.getState().loadConfig();
    expect(useAiConfigStore.getState().config).toEqual(STORED);
    await useAiConfigStore.getState().updateConfig({ ...STORED, apiKey: 'sk-2' });
    const [url, init] = fetchMock.mock.calls[1];
    expect([String(url).endsWith('/api/ai/config'), init.method, JSON.parse(init.body).apiKey]).toEqual([true, 'POST', 'sk-2']);
    expect(await useAiConfigStore.getState().testConnection()).toEqual({
      success: false,
      message: 'Test connection is only available in desktop app',
    });
  });

  it('uses the desktop commands in the window', async () => {
    const saved: unknown[] = [];
    const bridge = installFakeBridge({
      get_ai_config: () => STORED,
      set_ai_config: (args) => void saved.push(args?.config),
      test_ai_connection: () => ({ success: true, message: '连接成功', modelInfo: 'm' }),
    });
    await useAiConfigStore.getState().loadConfig();
    await useAiConfigStore.getState().updateConfig(STORED);
    await useAiConfigStore.getState().testConnection();
    expect(bridge.calls.map((c) => c.command)).toEqual(['get_ai_config', 'set_ai_config', 'test_ai_connection']);
    expect(saved).toEqual([STORED]);
    expect(useAiConfigStore.getState().testResult?.modelInfo).toBe('m');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('keeps the last settings when a load fails, and passes a failed save on', async () => {
    useAiConfigStore.setState({ config: STORED });
    installFakeBridge({
      get_ai_config: () => {
        throw { code: 'VALIDATION_ERROR', message: 'broken' };
      },
      set_ai_config: () => {
        throw { code: 'VALIDATION_ERROR', message: 'Failed to save store: disk full' };
      },
    });
    await useAiConfigStore.getState().loadConfig();
    expect(useAiConfigStore.getState()).toMatchObject({ config: STORED, isLoading: false });
    await expect(useAiConfigStore.getState().updateConfig({ ...STORED, apiKey: '' })).rejects.toMatchObject({
      message: 'Failed to save store: disk full',
    });
    expect(useAiConfigStore.getState().config).toEqual(STORED);
  });

  it.each([
    ['an error record', { code: 'VALIDATION_ERROR', message: 'missing field `modelName`' }, 'missing field `modelName`'],
    ['a plain text', 'Command test_ai_connection not found', '测试失败'],
  ])('turns a rejected test with %s into a failed result', async (_, rejection, message) => {
    installFakeBridge({
      test_ai_connection: () => {
        throw rejection;
      },
    });
    expect(await useAiConfigStore.getState().testConnection()).toEqual({ success: false, message });
    expect(useAiConfigStore.getState().isTesting).toBe(false);
  });

  it.each([
    [null, false],
    [{ ...STORED, apiKey: '   ' }, false],
    [{ apiUrl: '', apiKey: 'k', modelName: '' }, true],
  ])('counts %j as configured: %s', (config, configured) => {
    expect(isAiConfigured(config)).toBe(configured);
  });
});
