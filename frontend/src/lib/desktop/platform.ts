import { desktopBridge, invoke } from '../desktop';

let windows: Promise<boolean> | undefined;

/**
 * Whether the desktop app runs on Windows, read once. The window may refuse the OS read; that,
 * like a browser tab, counts as "not Windows" without a word, since only a hint's wording depends on it.
 */
export function isWindowsPlatform(): Promise<boolean> {
  if (!desktopBridge()) return Promise.resolve(false);
  windows ??= invoke<string>('os.platform').then(
    (platform) => platform === 'windows',
    () => false,
  );
  return windows;
}

/** Forgets the answer; for tests that switch bridges. */
export function resetPlatformForTests(): void {
  windows = undefined;
}
