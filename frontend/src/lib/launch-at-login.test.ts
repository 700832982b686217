import { afterEach, describe, expect, it, vi } from 'vitest';
import { isLaunchAtLoginEnabled, setLaunchAtLogin } from './launch-at-login';

afterEach(() => {
  delete window.__QUORVELLINE_DESKTOP__;
});

describe('launch at login', () => {
  it('is unavailable in a browser tab', async () => {
    await expect(isLaunchAtLoginEnabled()).rejects.toThrow('only available in the desktop app');
    await expect(setLaunchAtLogin(true)).rejects.toThrow('only available in the desktop app');
  });

  it('reads and switches the state through the desktop shell', async () => {
    const invoke = vi.fn().mockResolvedValue(true);
    window.__QUORVELLINE_DESKTOP__ = { invoke, listen: vi.fn() };
    await expect(isLaunchAtLoginEnabled()).resolves.toBe(true);
    await setLaunchAtLogin(false);
    await setLaunchAtLogin(true);
    expect(invoke.mock.calls.map((c) => c[0])).toEqual([
      'autostart.is_enabled',
      'autostart.disable',
      'autostart.enable',
    ]);
  });

  it('passes a refusal of the desktop shell on to the caller', async () => {
    const refusal = { code: 'DENIED', message: 'not allowed' };
    window.__QUORVELLINE_DESKTOP__ = { invoke: vi.fn().mockRejectedValue(refusal), listen: vi.fn() };
    await expect(setLaunchAtLogin(true)).rejects.toEqual(refusal);
  });
});
