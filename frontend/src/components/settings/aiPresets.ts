export type AiProviderId = 'deepseek' | 'qwen' | 'openai' | 'ollama' | 'custom';

export interface AiProviderPreset {
  id: AiProviderId;
  apiUrl: string;
  models: string[];
  defaultModel: string;
  consoleUrl?: string;
  requiresApiKey: boolean;
}

export const PROVIDER_PRESETS: readonly AiProviderPreset[] = [
  {
    id: 'deepseek',
    apiUrl: 'https://api.deepseek.com/v1',
    models: ['deepseek-chat', 'deepseek-reasoner'],
    defaultModel: 'deepseek-chat',
    consoleUrl: 'https://platform.deepseek.com/api_keys',
    requiresApiKey: true,
  },
  {
    id: 'qwen',
    apiUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1',
    models: ['qwen-turbo', 'qwen-plus', 'qwen-max'],
    defaultModel: 'qwen-turbo',
    consoleUrl: 'https://dashscope.console.aliyun.com/apiKey',
    requiresApiKey: true,
  },
  {
    id: 'openai',
    apiUrl: 'https://api.openai.com/v1',
    models: ['gpt-4o-mini', 'gpt-4o', 'gpt-4-turbo'],
    defaultModel: 'gpt-4o-mini',
    consoleUrl: 'https://platform.openai.com/api-keys',
    requiresApiKey: true,
  },
  {
    id: 'ollama',
    apiUrl: 'http://localhost:11434/v1',
    models: ['llama3.2', 'qwen2.5', 'mistral'],
    defaultModel: 'llama3.2',
    requiresApiKey: false,
  },
  { id: 'custom', apiUrl: '', models: [], defaultModel: '', requiresApiKey: true },
];

/** Ollama ignores the key; storing this one lets the service count as configured. */
export const OLLAMA_PLACEHOLDER_KEY = 'ollama';

export function getPreset(id: AiProviderId): AiProviderPreset {
  return PROVIDER_PRESETS.find((p) => p.id === id)!;
}

export function isChineseLanguage(language: string): boolean {
  return language === 'zh' || language.startsWith('zh-');
}

/** The tiles offered in a UI language, and the one recommended there. */
export function presetsForLanguage(language: string): { ids: AiProviderId[]; recommended: AiProviderId } {
  return isChineseLanguage(language)
    ? { ids: ['deepseek', 'qwen', 'openai', 'ollama', 'custom'], recommended: 'deepseek' }
    : { ids: ['openai', 'deepseek', 'ollama', 'custom'], recommended: 'openai' };
}

function hostOf(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return '';
  }
}

/** The preset a stored address belongs to: the first whose host name occurs anywhere in it. */
export function detectPreset(apiUrl: string): AiProviderId {
  if (apiUrl === '') return 'custom';
  for (const preset of PROVIDER_PRESETS) {
    const host = hostOf(preset.apiUrl);
    if (host !== '' && apiUrl.includes(host)) return preset.id;
  }
  return 'custom';
}

/** The key to store: a keyless preset saves the placeholder when nothing was typed. */
export function keyToStore(presetId: AiProviderId, apiKey: string): string {
  return !getPreset(presetId).requiresApiKey && apiKey === '' ? OLLAMA_PLACEHOLDER_KEY : apiKey;
}
