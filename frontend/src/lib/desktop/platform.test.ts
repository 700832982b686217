import { afterEach, describe, expect, it, vi } from 'vitest';
import { isWindowsPlatform, resetPlatformForTests } from './platform';

afterEach(() => {
  delete window.__QUORVELLINE_DESKTOP__;
  resetPlatformForTests();
});

describe('platform', () => {
  it.each([
    ['a browser tab', undefined, false],
    ['a Windows answer', () => Promise.resolve('windows'), true],
    ['a Linux answer', () => Promise.resolve('linux'), false],
    ['a refused read', () => Promise.reject('os.platform not allowed'), false],
  ])('%s gives %s', async (_, answer, windows) => {
    const invoke = vi.fn(answer);
    if (answer) window.__QUORVELLINE_DESKTOP__ = { invoke: invoke as never, listen: vi.fn() };
    await expect(isWindowsPlatform()).resolves.toBe(windows);
    await isWindowsPlatform();
    expect(invoke.mock.calls.length).toBe(answer ? 1 : 0);
  });
});
