import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LocalApiClient } from '../lib/api/client';
import { folder, link } from '../test/bookmarks';
import type { BookmarkWithChildren } from '../types/models';
import { useAppSettingsStore } from './appSettings';
import { loadFolderList, resetFolderList, useFolderList, useFolderListStore } from './folderList';

// Answers held until a test lets them go, in the order they were asked.
let asked: { spaceId: string; options: unknown; settle: (tree: BookmarkWithChildren[] | Error) => void }[];

beforeEach(() => {
  resetFolderList();
  useAppSettingsStore.setState({ bookmarkRefreshTrigger: 0 });
  asked = [];
  vi.spyOn(LocalApiClient, 'getBookmarkTree').mockImplementation(
    (spaceId, _root, options) =>
      new Promise((resolve, reject) => {
        asked.push({ spaceId, options, settle: (v) => (v instanceof Error ? reject(v) : resolve(v)) });
      }),
  );
});

afterEach(() => resetFolderList());

const titles = () => useFolderListStore.getState().folders?.map((f) => f.title);

describe('the shared folder list', () => {
  it('reads the folders only, once for every caller of the same space and refresh', async () => {
    const first = loadFolderList('s1', 0);
    const second = loadFolderList('s1', 0);
    expect(asked).toHaveLength(1);
    expect(asked[0].options).toEqual({ foldersOnly: true });
    asked[0].settle([folder('A', [link('x')]), link('y')]);
    expect(await first).toBe(await second);
    expect(titles()).toEqual(['A']);

    await loadFolderList('s1', 0);
    expect(asked).toHaveLength(1);
    // A change (the refresh counter), another space or a retry reads again.
    for (const [space, refresh, force] of [['s1', 1, false], ['s2', 1, false], ['s2', 1, true]] as const) {
      const next = loadFolderList(space, refresh, force);
      asked.at(-1)!.settle([folder(`${space}-${refresh}`)]);
      await next;
    }
    expect(asked.map((a) => a.spaceId)).toEqual(['s1', 's1', 's2', 's2']);
  });

  it('keeps the newest read when an older answer comes last, and the held list when a read fails', async () => {
    const older = loadFolderList('s1', 0);
    const newer = loadFolderList('s1', 1);
    asked[1].settle([folder('new')]);
    await newer;
    asked[0].settle([folder('old')]);
    await older;
    expect(titles()).toEqual(['new']);
    expect(useFolderListStore.getState().refresh).toBe(1);

    const failing = loadFolderList('s1', 2);
    asked[2].settle(new Error('offline'));
    await expect(failing).rejects.toThrow('offline');
    expect(titles()).toEqual(['new']);
  });

  it('gives a chooser nothing until the folders are as fresh as the refresh counter, and an empty list on failure', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = renderHook(() => useFolderList('s1'));
    expect(result.current).toBeNull();
    await act(async () => asked[0].settle([folder('A')]));
    expect(result.current?.map((f) => f.title)).toEqual(['A']);

    act(() => useAppSettingsStore.getState().triggerBookmarkRefresh());
    expect(result.current).toBeNull();
    await act(async () => asked[1].settle(new Error('offline')));
    expect(result.current).toEqual([]);
  });
});
