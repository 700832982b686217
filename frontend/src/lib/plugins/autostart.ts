// Loaded on demand, on the first use in the desktop window.
import { invoke } from '../desktop';

export function isEnabled(): Promise<boolean> {
  return invoke<boolean>('autostart.is_enabled');
}

export async function enable(): Promise<void> {
  await invoke('autostart.enable');
}

export async function disable(): Promise<void> {
  await invoke('autostart.disable');
}
