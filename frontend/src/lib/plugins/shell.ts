// Loaded on demand: only the desktop window opens links through the shell.
import { invoke } from '../desktop';

export async function open(path: string): Promise<void> {
  await invoke('shell.open', { path });
}
