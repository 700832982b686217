// The AI service settings commands of the desktop window.
import type { AiConfig, TestConnectionResult } from '../../types/models';
import { invoke } from '../desktop';

export function getAiConfig(): Promise<AiConfig> {
  return invoke<AiConfig>('get_ai_config');
}

export async function setAiConfig(config: AiConfig): Promise<void> {
  await invoke('set_ai_config', { config });
}

export function testAiConnection(): Promise<TestConnectionResult> {
  return invoke<TestConnectionResult>('test_ai_connection');
}
