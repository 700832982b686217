import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LocalApiClient } from '../lib/api/client';
import { folder, link } from '../test/bookmarks';
import type { BookmarkWithChildren } from '../types/models';
import { useAppSettingsStore } from './appSettings';
import { loadFolderList, resetFolderList, useFolderChoices, useFolderList, useFolderListStore } from './folderList';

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
    for (const [space, refresh, read] of [['s1', 1, 'held'], ['s2', 1, 'held'], ['s2', 1, 'now']] as const) {
      const next = loadFolderList(space, refresh, read);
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

  it('reads again when asked to, one more read after the one on its way, shared by all who ask meanwhile', async () => {
    const first = loadFolderList('s1', 0);
    // Asked again while the first read is out: it may have left before the change, so one follows.
    const again = [loadFolderList('s1', 0, 'again'), loadFolderList('s1', 0, 'again')];
    expect(again[0]).toBe(again[1]);
    expect(await Promise.race([again[0].then(() => 'answered'), Promise.resolve('waiting')])).toBe('waiting');
    expect(asked).toHaveLength(1);
    asked[0].settle([folder('before')]);
    expect((await first).map((f) => f.title)).toEqual(['before']);
    await vi.waitFor(() => expect(asked).toHaveLength(2));
    // A caller content with the held folders takes them without a read.
    expect((await loadFolderList('s1', 0)).map((f) => f.title)).toEqual(['before']);
    asked[1].settle([folder('before'), folder('made elsewhere')]);
    expect((await again[0]).map((f) => f.title)).toEqual(['before', 'made elsewhere']);
    expect(titles()).toEqual(['before', 'made elsewhere']);
    expect(asked).toHaveLength(2);

    // With nothing on its way, again is one read at once; folders that did not change stay the same objects.
    const held = useFolderListStore.getState().folders;
    const quiet = loadFolderList('s1', 0, 'again');
    expect(asked).toHaveLength(3);
    asked[2].settle([folder('before'), folder('made elsewhere')]);
    expect(await quiet).toBe(held);
    expect(useFolderListStore.getState().folders).toBe(held);
  });

  it('answers a queued read with the read that went out in its place, and never holds the older space', async () => {
    loadFolderList('s1', 0);
    const queued = loadFolderList('s1', 0, 'again');
    // A retry of the same space goes out at once and covers the queued read.
    const retry = loadFolderList('s1', 0, 'now');
    expect(asked).toHaveLength(2);
    asked[1].settle([folder('retried')]);
    asked[0].settle([folder('first')]);
    expect((await queued).map((f) => f.title)).toEqual(['retried']);
    expect(await queued).toBe(await retry);
    expect(titles()).toEqual(['retried']);
    expect(asked).toHaveLength(2);

    // Queued for one space, then another space is read: the queued read is not sent.
    loadFolderList('s1', 1);
    const stale = loadFolderList('s1', 1, 'again');
    const other = loadFolderList('s2', 1);
    asked[3].settle([folder('s2 folder')]);
    await other;
    asked[2].settle([folder('s1 folder')]);
    await stale;
    expect(asked.map((a) => a.spaceId)).toEqual(['s1', 's1', 's1', 's2']);
    expect(useFolderListStore.getState().spaceId).toBe('s2');
    expect(titles()).toEqual(['s2 folder']);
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

  it('reads for a chooser that opens even with fresh folders held, sharing a read on its way', async () => {
    useFolderListStore.setState({ spaceId: 's1', refresh: 0, folders: [] });
    const opened = loadFolderList('s1', 0, 'recent');
    expect(asked).toHaveLength(1);
    // Another chooser opening meanwhile, and a queued read, take the read on its way.
    expect(loadFolderList('s1', 0, 'recent')).toBe(opened);
    const again = loadFolderList('s1', 0, 'again');
    expect(loadFolderList('s1', 0, 'recent')).toBe(again);
    asked[0].settle([folder('made elsewhere')]);
    expect((await opened).map((f) => f.title)).toEqual(['made elsewhere']);
    await vi.waitFor(() => expect(asked).toHaveLength(2));
    asked[1].settle([folder('made elsewhere')]);
    await again;
    expect(asked).toHaveLength(2);
  });

  it('shows a chooser the folders held for its space at once and reads them each time it opens', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    useFolderListStore.setState({ spaceId: 's1', refresh: 0, folders: [{ id: 'A', title: 'A', children: [] }] });
    useAppSettingsStore.setState({ bookmarkRefreshTrigger: 1 });
    const { result, rerender } = renderHook(({ opened }) => useFolderChoices('s1', true, opened), {
      initialProps: { opened: false },
    });
    // Older than the refresh counter, yet shown while the read made for the counter is on its way.
    expect(result.current?.map((f) => f.title)).toEqual(['A']);
    expect(asked).toHaveLength(1);
    await act(async () => asked[0].settle([folder('A')]));
    for (const [round, made] of [[1, 'B'], [2, 'C']] as const) {
      rerender({ opened: true });
      expect(asked).toHaveLength(round + 1);
      expect(result.current?.map((f) => f.title)).not.toContain(made);
      await act(async () => asked[round].settle([folder('A'), folder(made)]));
      expect(result.current?.map((f) => f.title)).toEqual(['A', made]);
      rerender({ opened: false });
    }
    expect(asked).toHaveLength(3);

    // Nothing held for another space: nothing shown until it comes, and the top level alone when it fails.
    const other = renderHook(() => useFolderChoices('s2', true));
    expect(other.result.current).toBeNull();
    await act(async () => asked[3].settle(new Error('offline')));
    expect(other.result.current).toEqual([]);
  });
});
