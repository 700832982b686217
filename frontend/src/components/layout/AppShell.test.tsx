import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../i18n';
import { resetApiStateForTests } from '../../lib/api/client';
import { useAppSettingsStore } from '../../stores/appSettings';
import { useSpaceStore } from '../../stores/space';
import { holdEarlyNativeHostEvents } from '../../lib/events';
import { readRestoredMark } from '../../lib/pageRestore';
import { installFakeBridge } from '../../test/fake-bridge';
import { AppShell, handleNativeHostEvent } from './AppShell';

const SPACE = { id: 's1', name: 'Default', icon: null, color: null, isDefault: true, sortOrder: 0, createdAt: '', updatedAt: '' };
let fetchMock: ReturnType<typeof vi.fn>;

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <AppShell />
    </MemoryRouter>,
  );
}

beforeEach(async () => {
  resetApiStateForTests();
  window.__QUORVELLINE_API_TOKEN__ = 't';
  fetchMock = vi.fn(async (url: string) => new Response(url.includes('/spaces') ? JSON.stringify([SPACE]) : '[]'));
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  useAppSettingsStore.setState({ hasCompletedOnboarding: true, theme: 'light', language: 'en', bookmarkRefreshTrigger: 0 });
  useSpaceStore.setState({ spaces: [], currentSpaceId: null });
  await i18n.changeLanguage('en');
});

afterEach(() => {
  cleanup();
  delete window.__QUORVELLINE_API_TOKEN__;
  delete window.__QUORVELLINE_DESKTOP__;
  vi.unstubAllGlobals();
});

describe('AppShell', () => {
  it.each(['/', '/settings/language', '/no/such/page'])('shows only the first-run screen before onboarding, on %s', (path) => {
    useAppSettingsStore.setState({ hasCompletedOnboarding: false });
    renderAt(path);
    expect(screen.getByText('Welcome to Quorvelline')).toBeTruthy();
    expect(screen.queryByRole('navigation', { name: 'main' })).toBeNull();
    expect(screen.queryByRole('banner')).toBeNull();
  });

  it('"Get Started" completes onboarding and opens the bookmarks page', async () => {
    useAppSettingsStore.setState({ hasCompletedOnboarding: false });
    renderAt('/settings/about');
    fireEvent.click(screen.getByText('Get Started'));
    expect(useAppSettingsStore.getState().hasCompletedOnboarding).toBe(true);
    expect(await screen.findByRole('heading', { name: 'Bookmarks' })).toBeTruthy();
  });

  it.each([
    ['/', 'Bookmarks'],
    ['/ai', 'AI Assistant'],
    ['/ai/organize', null],
    ['/settings/help', 'Settings'],
  ])('on %s marks %s as the active entry', (path, active) => {
    renderAt(path);
    const current = screen.getByRole('navigation', { name: 'main' }).querySelector('[aria-current="page"]');
    expect(current?.textContent ?? null).toBe(active);
  });

  it('redirects the settings index to the browser access page, fetched when first shown', async () => {
    // The settings pages' own file is compiled the first time it is imported, which on a busy machine
    // can take longer than the wait below: compile it first.
    await import('../../pages/settings/settingsArea');
    renderAt('/settings');
    // A browser tab gets the notice in place of the page.
    const notice = await screen.findByRole('heading', { name: 'This feature is only available in desktop app' }, { timeout: 20_000 });
    expect(notice).toBeTruthy();
    const entry = screen.getByRole('navigation', { name: 'Settings' }).querySelector('[aria-current="page"]');
    expect(entry?.textContent).toBe('Browser Access');
  }, 120_000);

  it.each(['/nowhere', '/no/such/page', '/ai/nope', '/settings/nope'])(
    'keeps the shell on %s and says there is no such page, with the way back to the bookmarks',
    async (path) => {
      renderAt(path);
      expect(screen.getByRole('banner')).toBeTruthy();
      const main = screen.getByRole('main');
      expect(screen.getByRole('heading', { name: 'Page not found' })).toBeTruthy();
      expect(main.textContent).toContain(`Nothing in Quorvelline lives at ${path}.`);
      fireEvent.click(screen.getByRole('link', { name: 'Back to bookmarks' }));
      expect(await screen.findByRole('heading', { name: 'Bookmarks' })).toBeTruthy();
      expect(screen.queryByRole('heading', { name: 'Page not found' })).toBeNull();
    },
  );

  it('sets the dark class on the document root by the theme', () => {
    renderAt('/');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    act(() => useAppSettingsStore.getState().setTheme('dark'));
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    act(() => useAppSettingsStore.getState().setTheme('light'));
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });

  it('collapses the navigation to icons, with the labels as tooltips', () => {
    renderAt('/');
    fireEvent.click(screen.getByRole('button', { name: 'Collapse' }));
    expect(useAppSettingsStore.getState().sidebarCollapsed).toBe(true);
    expect(screen.queryByText('Quorvelline')).toBeNull();
    expect(screen.getByTitle('AI Assistant')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Expand' })).toBeTruthy();
  });

  it('loads the spaces and the bookmarks of the current space with the page token', async () => {
    renderAt('/');
    await waitFor(() => expect(useSpaceStore.getState().currentSpaceId).toBe('s1'));
    await waitFor(() => expect(fetchMock.mock.calls.some(([u]) => String(u).includes('/folders/root/children?space_id=s1'))).toBe(true));
    for (const [, init] of fetchMock.mock.calls) expect((init as RequestInit).headers).toMatchObject({ 'X-API-Token': 't' });
  });
});

describe('native host events', () => {
  it.each([
    ['bookmark_added', 1],
    ['something_else', 0],
  ])('%s bumps the refresh counter %d time(s)', (type, expected) => {
    handleNativeHostEvent({ type, timestamp: 1 });
    expect(useAppSettingsStore.getState().bookmarkRefreshTrigger).toBe(expected);
  });

  it('subscribes in the desktop window and stops when the shell goes away', async () => {
    const bridge = installFakeBridge({ get_api_token: () => 't', get_app_info: () => ({ httpPort: 19528 }) });
    const view = renderAt('/');
    await waitFor(() => expect(bridge.listenerCount('native-host-event')).toBe(1));
    act(() => bridge.emit('native-host-event', { type: 'bookmark_added', timestamp: 2 }));
    expect(useAppSettingsStore.getState().bookmarkRefreshTrigger).toBe(1);
    view.unmount();
    expect(bridge.listenerCount('native-host-event')).toBe(0);
  });

  it('announces a save that came after the page script started but before the shell subscribed, once', async () => {
    const bridge = installFakeBridge({ get_api_token: () => 't', get_app_info: () => ({ httpPort: 19528 }) });
    holdEarlyNativeHostEvents();
    await Promise.resolve();
    act(() => bridge.emit('native-host-event', { type: 'bookmark_added', timestamp: 1 }));
    expect(useAppSettingsStore.getState().bookmarkRefreshTrigger).toBe(0);
    const view = renderAt('/');
    await waitFor(() => expect(useAppSettingsStore.getState().bookmarkRefreshTrigger).toBe(1));
    // The held listener is gone: a later save counts once.
    await waitFor(() => expect(bridge.listenerCount('native-host-event')).toBe(1));
    act(() => bridge.emit('native-host-event', { type: 'bookmark_added', timestamp: 2 }));
    expect(useAppSettingsStore.getState().bookmarkRefreshTrigger).toBe(2);
    view.unmount();
    expect(bridge.listenerCount('native-host-event')).toBe(0);
  });
});

describe('a page the window loaded again after the last one stopped', () => {
  afterEach(() => {
    toast.dismiss();
    window.history.replaceState(null, '', '/');
  });

  it.each([
    ['en', true, 'The page was loaded again after it stopped unexpectedly', 'Your last action may not have been carried out. Please check it and do it again if needed.'],
    ['zh', false, '页面意外停止，已重新载入', '您的上一个操作可能没有完成，请检查，必要时再做一次。'],
  ] as const)('in %s, first run done: %s, says once that the last action may not have been carried out', async (language, onboarded, title, detail) => {
    useAppSettingsStore.setState({ language, hasCompletedOnboarding: onboarded });
    await i18n.changeLanguage(language);
    window.history.replaceState(null, '', '/settings/backup?page_restored=1');
    readRestoredMark();
    const view = renderAt('/');
    expect(await screen.findByText(title)).toBeTruthy();
    expect(screen.getByText(detail)).toBeTruthy();
    // A shell drawn again in the same page does not say it again.
    view.unmount();
    toast.dismiss();
    renderAt('/');
    await act(() => new Promise((done) => setTimeout(done, 100)));
    expect(screen.queryByText(title)).toBeNull();
  });

  it('says nothing after an ordinary load', async () => {
    readRestoredMark();
    renderAt('/');
    await act(() => new Promise((done) => setTimeout(done, 100)));
    expect(document.querySelector('[data-sonner-toast]')).toBeNull();
  });
});
