// The desktop app's own process.
import { invoke } from '../desktop';

/**
 * Starts the app anew. When it works the page goes away with the old process and this never
 * settles; it rejects with a text only when the app cannot restart.
 */
export async function restartApp(): Promise<void> {
  await invoke('process.restart', {});
}

/** Ends the app with an exit code (the Windows installer starts the new version itself). */
export async function exitApp(code: number): Promise<void> {
  await invoke('process.exit', { code });
}
