import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DesktopBridge } from './desktop';
import { isOpenableUrl, openExternal } from './external';

function installBridge(invoke: DesktopBridge['invoke']) {
  window.__QUORVELLINE_DESKTOP__ = { invoke, listen: vi.fn() };
}

afterEach(() => {
  delete window.__QUORVELLINE_DESKTOP__;
});

describe('isOpenableUrl', () => {
  it.each([
    ['https://example.com/a?b=c', true],
    ['http://127.0.0.1:19528', true],
    ['mailto:someone@example.com', true],
    ['tel:+123456', true],
    ['HTTPS://EXAMPLE.COM', true],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['ftp://example.com', false],
    ['data:text/html,hi', false],
    ['not a url', false],
    ['', false],
  ])('%s -> %s', (url, expected) => {
    expect(isOpenableUrl(url)).toBe(expected);
  });
});

describe('openExternal', () => {
  it('opens a new browsing context without opener or referrer in a browser tab', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternal('https://example.com/');
    expect(open).toHaveBeenCalledWith('https://example.com/', '_blank', 'noopener,noreferrer');
  });

  it('goes through the desktop shell in the desktop window', async () => {
    const invoke = vi.fn().mockResolvedValue(undefined);
    installBridge(invoke);
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternal('mailto:a@b.c');
    expect(invoke).toHaveBeenCalledWith('shell.open', { path: 'mailto:a@b.c' });
    expect(open).not.toHaveBeenCalled();
  });

  it('falls back to a new window when the desktop shell refuses', async () => {
    installBridge(vi.fn().mockRejectedValue({ code: 'DENIED', message: 'not allowed' }));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternal('https://example.com/');
    expect(open).toHaveBeenCalledWith('https://example.com/', '_blank', 'noopener,noreferrer');
  });

  it('opens nothing for other schemes, in either mode', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await openExternal('javascript:alert(1)');
    const invoke = vi.fn();
    installBridge(invoke);
    await openExternal('file:///etc/passwd');
    expect(open).not.toHaveBeenCalled();
    expect(invoke).not.toHaveBeenCalled();
  });
});
