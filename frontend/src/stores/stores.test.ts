import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Space } from '../types/models';

// The stores read local storage once, when their module loads: each case loads them afresh.
async function loadSettings() {
  return (await import('./appSettings')).useAppSettingsStore;
}
async function loadSpaces() {
  return await import('./space');
}

function stored(key: string) {
  const text = localStorage.getItem(key);
  return text === null ? null : JSON.parse(text);
}

beforeEach(() => {
  localStorage.clear();
  vi.resetModules();
});

afterEach(() => {
  delete window.__QUORVELLINE_DESKTOP__;
});

const DEFAULT_MODES = { folder: 'list', favorites: 'list', tag: 'list', 'recently-added': 'list' };

describe('settings store', () => {
  it('writes exactly the persisted fields, with version 0, on any change', async () => {
    const store = await loadSettings();
    store.getState().triggerBookmarkRefresh();
    expect(stored('quorvelline-settings')).toEqual({
      state: {
        theme: 'system',
        sidebarCollapsed: false,
        displayModePreferences: DEFAULT_MODES,
        language: 'system',
        hasCompletedOnboarding: false,
      },
      version: 0,
    });
    store.getState().setTheme('dark');
    store.getState().toggleSidebar();
    store.getState().setDisplayMode('tag', 'grid');
    store.getState().setOnboardingCompleted(true);
    expect(stored('quorvelline-settings').state).toEqual({
      theme: 'dark',
      sidebarCollapsed: true,
      displayModePreferences: { ...DEFAULT_MODES, tag: 'grid' },
      language: 'system',
      hasCompletedOnboarding: true,
    });
    expect(store.getState().bookmarkRefreshTrigger).toBe(1);
  });

  it('merges a stored record one level deep over the defaults', async () => {
    localStorage.setItem(
      'quorvelline-settings',
      JSON.stringify({ state: { theme: 'light', displayModePreferences: { folder: 'grid' } }, version: 0 }),
    );
    const s = (await loadSettings()).getState();
    expect(s.theme).toBe('light');
    expect(s.language).toBe('system');
    expect(s.displayModePreferences).toEqual({ folder: 'grid' });
  });

  it('keeps the defaults for a record of another version', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem('quorvelline-settings', JSON.stringify({ state: { theme: 'dark' }, version: 3 }));
    expect((await loadSettings()).getState().theme).toBe('system');
  });

  it('keeps working in memory when local storage cannot be used', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key, value) {
      if (key === 'quorvelline-settings') throw new Error('quota');
      setItem.call(this, key, value);
    });
    const store = await loadSettings();
    expect(() => store.getState().setTheme('dark')).not.toThrow();
    expect(store.getState().theme).toBe('dark');
  });

  it('sends the change events with their properties in the desktop window', async () => {
    const invoke = vi.fn().mockResolvedValue(undefined);
    window.__QUORVELLINE_DESKTOP__ = { invoke, listen: vi.fn() };
    const s = (await loadSettings()).getState();
    s.setTheme('light');
    s.setDisplayMode('folder', 'compact');
    s.setLanguage('en');
    expect(invoke.mock.calls).toEqual([
      ['analytics.track_event', { name: 'theme_changed', props: { theme: 'light' } }],
      ['analytics.track_event', { name: 'view_changed', props: { view: 'compact' } }],
      ['analytics.track_event', { name: 'language_changed', props: { language: 'en' } }],
    ]);
  });
});

function space(id: string, isDefault = false): Space {
  return { id, name: id, icon: null, color: null, isDefault, sortOrder: 0, createdAt: '', updatedAt: '' };
}

describe('space store', () => {
  it('stores only the current space id, with version 0', async () => {
    const { useSpaceStore } = await loadSpaces();
    useSpaceStore.getState().setSpaces([space('a'), space('b', true)]);
    useSpaceStore.getState().setManageDialogOpen(true);
    expect(stored('quorvelline-space')).toEqual({ state: { currentSpaceId: 'b' }, version: 0 });
  });

  it('reads the stored current space when it loads', async () => {
    localStorage.setItem('quorvelline-space', JSON.stringify({ state: { currentSpaceId: 'x' }, version: 0 }));
    const { useSpaceStore } = await loadSpaces();
    expect(useSpaceStore.getState().currentSpaceId).toBe('x');
  });

  it.each([
    ['current space still listed', 'b', [space('a', true), space('b')], 'b'],
    ['current space gone: the default', 'x', [space('a'), space('b', true)], 'b'],
    ['none current: the default', null, [space('a'), space('b', true)], 'b'],
    ['no default: the first', 'x', [space('a'), space('b')], 'a'],
    ['empty list: none', 'x', [], null],
  ])('setSpaces, %s', async (_what, current, list, expected) => {
    const { useSpaceStore } = await loadSpaces();
    useSpaceStore.setState({ currentSpaceId: current });
    useSpaceStore.getState().setSpaces(list);
    expect(useSpaceStore.getState().currentSpaceId).toBe(expected);
    expect(useSpaceStore.getState().spaces).toBe(list);
  });

  it.each([
    ['another space keeps the current one', 'c', [space('a', true), space('b'), space('c')], 'b'],
    ['the current one: the default', 'b', [space('a'), space('b'), space('c', true)], 'c'],
    ['the current one, no default: the first left', 'a', [space('a'), space('b')], 'b'],
    ['the last one: none', 'b', [space('b')], null],
  ])('removeSpaceFromList, %s', async (_what, removed, list, expected) => {
    const { useSpaceStore } = await loadSpaces();
    useSpaceStore.setState({ spaces: list, currentSpaceId: 'b' });
    useSpaceStore.getState().removeSpaceFromList(removed);
    expect(useSpaceStore.getState().currentSpaceId).toBe(expected);
    expect(useSpaceStore.getState().spaces.map((s) => s.id)).not.toContain(removed);
  });

  it('gives the current space object, or null', async () => {
    const { useSpaceStore, selectCurrentSpace } = await loadSpaces();
    useSpaceStore.setState({ spaces: [space('a')], currentSpaceId: 'a' });
    expect(selectCurrentSpace(useSpaceStore.getState())?.id).toBe('a');
    useSpaceStore.setState({ currentSpaceId: 'gone' });
    expect(selectCurrentSpace(useSpaceStore.getState())).toBeNull();
  });

  it('opens and closes the dialogs with their space', async () => {
    const { useSpaceStore } = await loadSpaces();
    const s = useSpaceStore.getState();
    s.openEditDialog();
    expect(useSpaceStore.getState()).toMatchObject({ editDialogOpen: true, editingSpace: null });
    s.openEditDialog(space('a'));
    expect(useSpaceStore.getState().editingSpace?.id).toBe('a');
    s.closeEditDialog();
    s.openDeleteDialog(space('b'));
    expect(useSpaceStore.getState()).toMatchObject({ editDialogOpen: false, deleteDialogOpen: true });
    s.closeDeleteDialog();
    expect(useSpaceStore.getState()).toMatchObject({ deleteDialogOpen: false, deletingSpace: null });
  });
});
