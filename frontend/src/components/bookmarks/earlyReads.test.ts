import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { prefetchSpaces, resetApiStateForTests } from '../../lib/api/client';
import { useAppSettingsStore } from '../../stores/appSettings';
import { resetFolderList, useFolderListStore } from '../../stores/folderList';
import { useSpaceStore } from '../../stores/space';
import { FOLDERS_RETRY_MS, prefetchBookmarksPage, resetEarlyReads, rootListKey, takeEarlyList, useBookmarksData } from './useBookmarksData';

let fetchMock: ReturnType<typeof vi.fn>;
const reads = (path: string) => fetchMock.mock.calls.filter(([u]) => new URL(String(u)).pathname === path).length;

beforeEach(() => {
  resetApiStateForTests();
  resetEarlyReads();
  resetFolderList();
  window.__QUORVELLINE_API_TOKEN__ = 't';
  fetchMock = vi.fn(async (url: string) => {
    if (url.includes('/spaces')) return new Response(JSON.stringify([{ id: 's0' }, { id: 's2', isDefault: true }]));
    if (url.includes('/bookmarks/tree')) return new Response(JSON.stringify([{ id: 'f', title: 'F', isFolder: true, children: [] }]));
    return new Response('[{"id":"b"}]');
  });
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  delete window.__QUORVELLINE_API_TOKEN__;
  vi.unstubAllGlobals();
});

describe('the bookmarks page reads sent before it is drawn', () => {
  it('sends the top level and the folders once per page load, and nothing without a space known or on its way', async () => {
    prefetchBookmarksPage(null, 0);
    await Promise.resolve();
    expect(fetchMock).not.toHaveBeenCalled();
    resetEarlyReads();
    prefetchBookmarksPage('s1', 0);
    prefetchBookmarksPage('s1', 0);
    await vi.waitFor(() => expect(useFolderListStore.getState().folders).toHaveLength(1));
    expect(reads('/api/folders/root/children')).toBe(1);
    expect(reads('/api/bookmarks/tree')).toBe(1);
  });

  it('reads the folders with the list also when those of this space and counter are held', async () => {
    // The organise page, opened first, read them; another client may have changed them since.
    useFolderListStore.setState({ spaceId: 's1', refresh: 0, folders: [] });
    useSpaceStore.setState({ currentSpaceId: 's1' });
    useAppSettingsStore.setState({ bookmarkRefreshTrigger: 0 });
    prefetchBookmarksPage('s1', 0);
    const page = renderHook(() => useBookmarksData());
    await vi.waitFor(() => expect(page.result.current.folders).toHaveLength(1));
    expect(reads('/api/bookmarks/tree')).toBe(1);
    expect(reads('/api/folders/root/children')).toBe(1);
    page.unmount();
  });

  it('on a first visit sends them for the space the shell will pick from the early spaces answer', async () => {
    prefetchSpaces();
    prefetchBookmarksPage(null, 0);
    await vi.waitFor(() => expect(reads('/api/folders/root/children')).toBe(1));
    expect(String(fetchMock.mock.calls.at(-1)?.[0])).toContain('space_id=s2');
    expect(takeEarlyList(rootListKey('s2'), 0)).not.toBeNull();
  });

  it('sends nothing once the page has asked for its list itself', async () => {
    prefetchSpaces();
    prefetchBookmarksPage(null, 0);
    expect(takeEarlyList(rootListKey('s2'), 0)).toBeNull();
    await new Promise((r) => setTimeout(r, 20));
    expect(reads('/api/folders/root/children')).toBe(0);
    expect(reads('/api/bookmarks/tree')).toBe(0);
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

describe('the bookmarks page opened again without an early read', () => {
  const held = (spaceId: string, refresh: number) => ({ spaceId, refresh, folders: [] });
  it.each([
    ['the refresh counter moved since the folders were read: they are read with the list', held('s1', 0), true],
    ['the space moved since the folders were read: they are read with the list', held('s2', 1), true],
    ['no folders held yet: they are read with the list', null, true],
    ['the held folders are of this space and refresh: they are read after the list', held('s1', 1), false],
  ])('%s', async (_name, folders, together) => {
    if (folders) useFolderListStore.setState(folders);
    useSpaceStore.setState({ currentSpaceId: 's1' });
    useAppSettingsStore.setState({ bookmarkRefreshTrigger: 1 });
    // The list answers only when let go; the folders' read then either left with it or waits for it.
    let letGo = () => {};
    const list = new Promise<void>((resolve) => (letGo = resolve));
    const plain = fetchMock.getMockImplementation() as (url: string) => Promise<Response>;
    fetchMock.mockImplementation(async (url: string) => {
      if (url.includes('/folders/root/children')) await list;
      return plain(url);
    });
    const page = renderHook(() => useBookmarksData());
    await vi.waitFor(() => expect(reads('/api/folders/root/children')).toBe(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(reads('/api/bookmarks/tree')).toBe(together ? 1 : 0);
    letGo();
    await vi.waitFor(() => expect(page.result.current.ready).toBe(true));
    // A fresh held tree is still read again after the list: another client may have changed it.
    await vi.waitFor(() => expect(reads('/api/bookmarks/tree')).toBe(1));
    page.unmount();
  });
});

describe('the folders of the page that could not be read', () => {
  const dropped = () => Promise.reject(new TypeError('Failed to fetch'));
  const badGateway = async () => new Response('<html>Bad Gateway</html>', { status: 502 });
  it.each([
    ['a dropped connection is read once more by itself, and said when that fails too', [dropped, dropped], { kind: 'connection' }, 2],
    ['a dropped connection read again by itself brings the folders', [dropped], null, 2],
    ['an answer that is not the folders is said at once', [badGateway], { kind: 'answer', status: 502 }, 1],
  ])('%s', async (_name, failing, failure, sent) => {
    useSpaceStore.setState({ currentSpaceId: 's1' });
    useAppSettingsStore.setState({ bookmarkRefreshTrigger: 0 });
    const plain = fetchMock.getMockImplementation() as (url: string) => Promise<Response>;
    const spoiled = [...failing];
    fetchMock.mockImplementation((url: string) => (url.includes('/bookmarks/tree') && spoiled.length > 0 ? spoiled.shift()!() : plain(url)));
    const page = renderHook(() => useBookmarksData());
    await vi.waitFor(() => expect(page.result.current.ready).toBe(true));
    if (failure) await vi.waitFor(() => expect(page.result.current.foldersFailure).toEqual(failure), { timeout: 3000 });
    else await vi.waitFor(() => expect(page.result.current.folders).toHaveLength(1), { timeout: 3000 });
    // Nothing more goes out by itself.
    await new Promise((r) => setTimeout(r, FOLDERS_RETRY_MS + 100));
    expect(reads('/api/bookmarks/tree')).toBe(sent);
    expect(page.result.current.foldersFailure).toEqual(failure);

    // Retry reads them, and the failure goes.
    if (failure) {
      act(() => page.result.current.retryFolders());
      await vi.waitFor(() => expect(page.result.current.folders).toHaveLength(1));
      expect(page.result.current.foldersFailure).toBeNull();
    }
    page.unmount();
  });
});
