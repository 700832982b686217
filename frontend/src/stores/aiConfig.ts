import { create } from 'zustand';
import { LocalApiClient } from '../lib/api/client';
import { desktopBridge } from '../lib/desktop';
import * as desktopAi from '../lib/desktop/ai';
import type { AiConfig, TestConnectionResult } from '../types/models';

export const TEST_ONLY_IN_DESKTOP = 'Test connection is only available in desktop app';
const TEST_FAILED_TEXT = '测试失败';

export interface AiConfigState {
  config: AiConfig | null;
  isLoading: boolean;
  isTesting: boolean;
  testResult: TestConnectionResult | null;
  loadConfig: () => Promise<void>;
  /** Saves the settings; a failure is passed on to the caller. */
  updateConfig: (config: AiConfig) => Promise<void>;
  testConnection: () => Promise<TestConnectionResult>;
  clearTestResult: () => void;
}

/** The service counts as configured once it has a key; address and model are not looked at. */
export function isAiConfigured(config: AiConfig | null | undefined): boolean {
  return !!config && config.apiKey.trim() !== '';
}

// The desktop window has the commands; a browser tab goes over the local HTTP API.
const inWindow = () => desktopBridge() !== undefined;
const service = {
  load: (): Promise<AiConfig> => (inWindow() ? desktopAi.getAiConfig() : LocalApiClient.getAiConfig()),
  save: (config: AiConfig): Promise<void> =>
    inWindow() ? desktopAi.setAiConfig(config) : LocalApiClient.setAiConfig(config),
  test: (): Promise<TestConnectionResult> =>
    inWindow() ? desktopAi.testAiConnection() : Promise.reject(new Error(TEST_ONLY_IN_DESKTOP)),
};

function rejectionText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (err && typeof err === 'object' && 'message' in err && typeof err.message === 'string') return err.message;
  return TEST_FAILED_TEXT;
}

/** The AI service settings, shared by the settings page and every AI page. Not persisted. */
export const useAiConfigStore = create<AiConfigState>()((set) => ({
  config: null,
  isLoading: false,
  isTesting: false,
  testResult: null,

  loadConfig: async () => {
    set({ isLoading: true });
    try {
      const config = await service.load();
      set({ config });
    } catch (err) {
      console.error('Failed to load AI config:', err);
    } finally {
      set({ isLoading: false });
    }
  },

  updateConfig: async (config) => {
    try {
      await service.save(config);
    } catch (err) {
      console.error('Failed to update AI config:', err);
      throw err;
    }
    set({ config, testResult: null });
  },

  testConnection: async () => {
    set({ isTesting: true, testResult: null });
    let result: TestConnectionResult;
    try {
      result = await service.test();
    } catch (err) {
      result = { success: false, message: rejectionText(err) };
    }
    set({ testResult: result, isTesting: false });
    return result;
  },

  clearTestResult: () => set({ testResult: null }),
}));
