import { describe, expect, it } from 'vitest';
import { detectPreset, keyToStore, presetsForLanguage } from './aiPresets';

describe('AI provider presets', () => {
  it.each([
    ['', 'custom'],
    ['https://api.deepseek.com/v1', 'deepseek'],
    ['https://dashscope.aliyuncs.com/compatible-mode/v1', 'qwen'],
    ['https://api.openai.com/v1', 'openai'],
    ['http://localhost:8080/other/path', 'ollama'],
    ['https://proxy.example.com/api.openai.com/v1', 'openai'],
    ['https://llm.example.com/v1', 'custom'],
  ])('detects %j as %s', (url, preset) => {
    expect(detectPreset(url)).toBe(preset);
  });

  it.each([
    ['zh', ['deepseek', 'qwen', 'openai', 'ollama', 'custom'], 'deepseek'],
    ['zh-TW', ['deepseek', 'qwen', 'openai', 'ollama', 'custom'], 'deepseek'],
    ['en', ['openai', 'deepseek', 'ollama', 'custom'], 'openai'],
    ['zhx', ['openai', 'deepseek', 'ollama', 'custom'], 'openai'],
  ])('offers the tiles of %s', (language, ids, recommended) => {
    expect(presetsForLanguage(language)).toEqual({ ids, recommended });
  });

  it('stores the placeholder key only for the keyless preset with nothing typed', () => {
    expect(keyToStore('ollama', '')).toBe('ollama');
    expect(keyToStore('ollama', 'typed')).toBe('typed');
    expect(keyToStore('openai', '')).toBe('');
    expect(keyToStore('custom', '')).toBe('');
  });
});
