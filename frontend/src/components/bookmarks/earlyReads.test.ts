import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetApiStateForTests } from '../../lib/api/client';
import { resetFolderList, useFolderListStore } from '../../stores/folderList';
import { prefetchBookmarksPage, resetEarlyReads, rootListKey, takeEarlyList } from './useBookmarksData';

let fetchMock: ReturnType<typeof vi.fn>;
const reads = (path: string) => fetchMock.mock.calls.filter(([u]) => new URL(String(u)).pathname === path).length;

beforeEach(() => {
  resetApiStateForTests();
  resetEarlyReads();
  resetFolderList();
  window.__QUORVELLINE_API_TOKEN__ = 't';
  fetchMock = vi.fn(async (url: string) =>
    new Response(url.includes('/bookmarks/tree') ? JSON.stringify([{ id: 'f', title: 'F', isFolder: true, children: [] }]) : '[{"id":"b"}]'),
  );
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  delete window.__QUORVELLINE_API_TOKEN__;
  vi.unstubAllGlobals();
});

describe('the bookmarks page reads sent before it is drawn', () => {
  it('sends the top level and the folders once per page load, and nothing without a known space', async () => {
    prefetchBookmarksPage(null, 0);
    await Promise.resolve();
    expect(fetchMock).not.toHaveBeenCalled();
    prefetchBookmarksPage('s1', 0);
    prefetchBookmarksPage('s1', 0);
    await vi.waitFor(() => expect(useFolderListStore.getState().folders).toHaveLength(1));
    expect(reads('/api/folders/root/children')).toBe(1);
    expect(reads('/api/bookmarks/tree')).toBe(1);
  });

  it.each([
    ['the same list at the same refresh takes it', rootListKey('s1'), 0, true],
    ['another space does not', rootListKey('s2'), 0, false],
    ['a folder of the space does not', JSON.stringify(['s1', 'folder', 'x', null]), 0, false],
    ['a list asked after a change (the refresh counter moved) does not', rootListKey('s1'), 1, false],
  ])('%s', async (_name, key, refresh, taken) => {
    prefetchBookmarksPage('s1', 0);
    const promise = takeEarlyList(key, refresh);
    expect(promise !== null).toBe(taken);
    if (promise) expect(await promise).toEqual([{ id: 'b' }]);
    // Given out once, whoever asked first.
    expect(takeEarlyList(rootListKey('s1'), 0)).toBeNull();
  });
});
