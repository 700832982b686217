import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fake-bridge';
import { useSpaceStore } from './space';
import type { Space } from '../types/models';
import { useAppSettingsStore } from './appSettings';
import { useImportStore } from './import';

const initial = useImportStore.getState();

beforeEach(() => {
  useImportStore.setState(initial, true);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  delete window.__QUORVELLINE_DESKTOP__;
  vi.restoreAllMocks();
});

const DONE = { success: true, bookmarksCount: 2, foldersCount: 1, skippedCount: 0, error: null, durationMs: 10 };

describe('import store', () => {
  it('follows the progress for as long as the import runs, then keeps the result and stops listening', async () => {
    let finish: (result: unknown) => void = () => {};
    const bridge = installFakeBridge({
      import_bookmarks_from_file: () => new Promise((resolve) => (finish = resolve)),
      'analytics.track_event': () => null,
    });
    const store = useImportStore.getState();
    store.chooseFile('/tmp/b.html');
    store.setSpaceId('s1');
    store.setSource('chrome');
    const running = store.startImport();
    await vi.waitFor(() => expect(bridge.calls.some((c) => c.command === 'import_bookmarks_from_file')).toBe(true));
    expect(bridge.listenerCount('import-progress')).toBe(1);
    bridge.emit('import-progress', { stage: 'importing', current: 5, total: 10, currentItem: 'x' });
    expect(useImportStore.getState()).toMatchObject({ importing: true, progress: { current: 5, total: 10 } });

    // A second start while this one runs is not sent.
    await useImportStore.getState().startImport();
    expect(bridge.calls.filter((c) => c.command === 'import_bookmarks_from_file')).toHaveLength(1);

    // The views read again once it has ended, not before.
    const counter = () => useAppSettingsStore.getState().bookmarkRefreshTrigger;
    const before = counter();
    finish(DONE);
    await running;
    expect(counter()).toBe(before + 1);
    expect(useImportStore.getState()).toMatchObject({ importing: false, progress: null, result: DONE });
    expect(bridge.listenerCount('import-progress')).toBe(0);
    expect(bridge.calls.find((c) => c.command === 'import_bookmarks_from_file')?.args).toEqual({
      filePath: '/tmp/b.html',
      options: { source: 'chrome', targetFolderId: null },
      spaceId: 's1',
    });

    // Another file clears the result it does not belong to.
    useImportStore.getState().chooseFile('/tmp/c.html');
    expect(useImportStore.getState().result).toBeNull();
  });

  it('a space gone meanwhile is left, and the result names it for the page to say so in its words', async () => {
    installFakeBridge({
      import_bookmarks_from_file: () => {
        throw { code: 'NOT_FOUND', message: '空间不存在' };
      },
    });
    const space = (id: string, name: string, isDefault = false) => ({ id, name, isDefault }) as Space;
    useSpaceStore.setState({ spaces: [space('home', 'Home', true), space('s1', 'Travel')], currentSpaceId: 'home' });
    useImportStore.setState({ filePath: '/tmp/b.html', spaceId: 's1' });
    await useImportStore.getState().startImport();
    expect(useImportStore.getState().result).toMatchObject({ success: false, goneSpace: { id: 's1', name: 'Travel' } });
    expect(useSpaceStore.getState().spaces.map((s) => s.id)).toEqual(['home']);
  });

  it('a rejected import becomes a failed result with the record\'s message', async () => {
    installFakeBridge({
      import_bookmarks_from_file: () => {
        throw { code: 'VALIDATION_ERROR', message: 'Failed to read file: denied' };
      },
    });
    useImportStore.setState({ filePath: '/tmp/b.html', spaceId: 's1' });
    await useImportStore.getState().startImport();
    expect(useImportStore.getState()).toMatchObject({
      importing: false,
      result: { success: false, bookmarksCount: 0, error: 'Failed to read file: denied', durationMs: 0 },
    });
  });
});
