// What the bookmarks page shows: the list of the current context and the sidebar's tree, favourite
// count and tags, reloaded together whenever the space, the context or the refresh counter changes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { LocalApiClient, peekEarlySpaces } from '../../lib/api/client';
import { type ReadFailure, readFailure } from '../../lib/api/failure';
import { useAppSettingsStore } from '../../stores/appSettings';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { type FolderListRead, loadFolderList, useFolderListStore } from '../../stores/folderList';
import { fallbackSpaceId, useSpaceStore } from '../../stores/space';
import type { FolderNode } from '../../lib/folders';
import type { Bookmark, TagInfo } from '../../types/models';
import { readSpacesAgain } from '../spaces/goneSpace';

export interface ListState {
  /** The context the list belongs to; null while nothing has been shown for the current one. */
  key: string | null;
  items: Bookmark[];
  error: ReadFailure | null;
}

interface Context {
  spaceId: string;
  viewMode: string;
  currentFolderId: string | null;
  selectedTag: string | null;
}

function contextKey(c: Context): string {
  return JSON.stringify([c.spaceId, c.viewMode, c.currentFolderId, c.selectedTag]);
}

function fetchList(c: Context): Promise<Bookmark[]> {
  switch (c.viewMode) {
    case 'favorites':
      return LocalApiClient.getFavorites(c.spaceId);
    case 'recently-added':
      return LocalApiClient.getRecentlyAdded(c.spaceId);
    case 'tag':
      return c.selectedTag === null ? Promise.resolve([]) : LocalApiClient.getBookmarksByTag(c.spaceId, c.selectedTag);
    default:
      return LocalApiClient.getFolderChildren(c.spaceId, c.currentFolderId);
  }
}

/** The root list's read started before the page was drawn, with the refresh counter it was sent at. */
let early: { key: string; refresh: number; promise: Promise<Bookmark[]> } | null = null;
let prefetched = false;
/** Set once the page has asked for its first list: an early read sent after that would be wasted. */
let pageAsked = false;

/**
 * Sends the reads the bookmarks page starts with (its top level and the space's folders) while the
 * shell is still being drawn, instead of once the page is on screen. Only the page load's first call
 * sends anything: for the space remembered from the last visit, else for the one the shell will
 * pick from the early spaces answer.
 */
export function prefetchBookmarksPage(spaceId: string | null, refresh: number): void {
  if (prefetched) return;
  prefetched = true;
  if (spaceId !== null) {
    sendEarlyReads(spaceId, refresh);
    return;
  }
  // A first visit knows no space yet: the one the shell will pick once the spaces have answered.
  peekEarlySpaces()?.then(
    (spaces) => {
      const picked = Array.isArray(spaces) ? fallbackSpaceId(spaces) : null;
      if (picked !== null) sendEarlyReads(picked, refresh);
    },
    () => {},
  );
}

function sendEarlyReads(spaceId: string, refresh: number): void {
  if (pageAsked) return;
  // Read again even when folders of this space and counter are held (the organise page reads them
  // too): the page takes these folders to be as fresh as this list.
  loadFolderList(spaceId, refresh, 'again').catch(() => {
    // The page's own read tries again and reports.
  });
  const c: Context = { spaceId, viewMode: 'folder', currentFolderId: null, selectedTag: null };
  const promise = fetchList(c);
  promise.catch(() => {});
  early = { key: contextKey(c), refresh, promise };
}

/**
 * The early read, for the first list the page loads, when that is the same context at the same
 * refresh counter; null otherwise. Either way it is given out once.
 */
export function takeEarlyList(key: string, refresh: number): Promise<Bookmark[]> | null {
  const e = early;
  early = null;
  pageAsked = true;
  return e !== null && e.key === key && e.refresh === refresh ? e.promise : null;
}

/** Forgets the early reads (tests start from a fresh page load). */
export function resetEarlyReads(): void {
  early = null;
  prefetched = false;
  pageAsked = false;
}

/** The key of the list of `spaceId`'s top level. */
export const rootListKey = (spaceId: string) =>
  contextKey({ spaceId, viewMode: 'folder', currentFolderId: null, selectedTag: null });

const EMPTY_LIST: ListState = { key: null, items: [], error: null };
const NO_FOLDERS: FolderNode[] = [];
const NO_TAGS: TagInfo[] = [];
/** A read of the folders whose connection dropped is sent once more by itself, after this wait. */
export const FOLDERS_RETRY_MS = 500;

export function useBookmarksData() {
  const spaceId = useSpaceStore((s) => s.currentSpaceId);
  const refresh = useAppSettingsStore((s) => s.bookmarkRefreshTrigger);
  const { viewMode, currentFolderId, selectedTag } = useBookmarkViewStore(
    useShallow((s) => ({ viewMode: s.viewMode, currentFolderId: s.currentFolderId, selectedTag: s.selectedTag })),
  );

  const [list, setList] = useState<ListState>(EMPTY_LIST);
  // The sidebar keeps showing the space's last folders while a newer read is on its way.
  const folders = useFolderListStore((s) => (s.spaceId === spaceId && s.folders !== null ? s.folders : NO_FOLDERS));
  const foldersHeld = useFolderListStore((s) => s.spaceId === spaceId && s.folders !== null);
  // Why the space's folders could not be read; said only while none of them are held.
  const [treeFailure, setTreeFailure] = useState<{ spaceId: string; failure: ReadFailure } | null>(null);
  const [favoriteCount, setFavoriteCount] = useState(0);
  // With the space they were read for: a tag's menu and dialogs act on that space.
  const [tags, setTags] = useState<{ spaceId: string | null; items: TagInfo[] }>({ spaceId: null, items: [] });
  // Each kind of load counts its requests; an answer that is no longer the latest is dropped.
  const seq = useRef({ list: 0, count: 0, tags: 0 });
  const context: Context | null = spaceId === null ? null : { spaceId, viewMode, currentFolderId, selectedTag };
  const key = context === null ? null : contextKey(context);
  const contextRef = useRef(context);
  contextRef.current = context;
  const refreshRef = useRef(refresh);
  refreshRef.current = refresh;
  /** Whether the list being loaded is the early read, sent together with the folders' read. */
  const tookEarly = useRef(false);

  const loadList = useCallback(async () => {
    const c = contextRef.current;
    if (c === null) return;
    const k = contextKey(c);
    const mine = ++seq.current.list;
    // A reload of the list on screen keeps it there until the answer comes, so the scroll
    // position and the row being worked on stay; another context (or an error) shows loading.
    setList((prev) => (prev.key === k && prev.error === null ? prev : EMPTY_LIST));
    const early = takeEarlyList(k, refreshRef.current);
    tookEarly.current = early !== null;
    try {
      const items = await (early ?? fetchList(c));
      if (mine === seq.current.list) setList({ key: k, items, error: null });
    } catch (err) {
      if (mine !== seq.current.list) return;
      setList({ key: k, items: [], error: readFailure(err) });
    }
  }, []);

  const loadTree = useCallback(async (read: FolderListRead, again = true): Promise<void> => {
    const c = contextRef.current;
    if (c === null) return;
    try {
      await loadFolderList(c.spaceId, refreshRef.current, read);
      setTreeFailure(null);
    } catch (err) {
      console.error('加载文件夹树失败:', err);
      const failure = readFailure(err);
      if (failure.kind === 'connection' && again) {
        await new Promise((resolve) => setTimeout(resolve, FOLDERS_RETRY_MS));
        if (contextRef.current?.spaceId === c.spaceId) return loadTree('now', false);
        return;
      }
      setTreeFailure({ spaceId: c.spaceId, failure });
    }
  }, []);

  const loadCount = useCallback(async () => {
    const c = contextRef.current;
    if (c === null) return;
    const mine = ++seq.current.count;
    try {
      const stats = await LocalApiClient.getBookmarkStats(c.spaceId);
      if (mine === seq.current.count) setFavoriteCount(Number(stats?.favorites) || 0);
    } catch (err) {
      console.error('加载收藏数量失败:', err);
    }
  }, []);

  const loadTags = useCallback(async () => {
    const c = contextRef.current;
    if (c === null) return;
    const mine = ++seq.current.tags;
    try {
      const all = await LocalApiClient.getAllTags(c.spaceId);
      if (mine === seq.current.tags) setTags({ spaceId: c.spaceId, items: Array.isArray(all) ? all : [] });
    } catch (err) {
      console.error('加载标签列表失败:', err);
    }
  }, []);

  // The sidebar of another space must not linger while the new one loads.
  useEffect(() => {
    setFavoriteCount(0);
    setTags({ spaceId: null, items: [] });
  }, [spaceId]);

  // The list and the folders go first, the two of them being what the page shows at once, when the
  // folders held are not of this space and refresh counter (none yet, another space, a change made
  // here or on another page). Otherwise the folders are read again after the list, like the count
  // and the tags, so they never hold it up: another client may have changed them, and the sidebar
  // and the folder choosers should be no older than the list. The early reads left together, so
  // their folders are as fresh as their list.
  // The shell reads the spaces as the page starts; each later reload reads them again with the
  // sidebar, since another client may have deleted the space shown, whose reads answer empty lists.
  const started = useRef(false);
  useEffect(() => {
    if (key === null || spaceId === null) return;
    let live = true;
    const spacesAgain = started.current;
    started.current = true;
    const list = loadList();
    const held = useFolderListStore.getState();
    const fresh = held.spaceId === spaceId && held.refresh === refresh && held.folders !== null;
    const again = fresh && !tookEarly.current;
    if (!again) void loadTree('held');
    void list.finally(() => {
      if (!live) return;
      if (again) void loadTree('again');
      void loadCount();
      void loadTags();
      if (spacesAgain) void readSpacesAgain();
    });
    return () => {
      live = false;
    };
  }, [key, spaceId, refresh, loadList, loadTree, loadCount, loadTags]);

  const retry = useCallback(() => {
    void loadTree('now');
    void loadList();
  }, [loadTree, loadList]);

  const retryFolders = useCallback(() => {
    setTreeFailure(null);
    void loadTree('now');
  }, [loadTree]);

  const reloadAfterFavorite = useCallback(() => {
    void loadCount();
    void loadList();
  }, [loadCount, loadList]);

  const ready = key !== null && list.key === key;
  return {
    spaceId,
    ready,
    items: ready ? list.items : [],
    error: ready ? list.error : null,
    folders,
    foldersFailure: !foldersHeld && treeFailure?.spaceId === spaceId ? treeFailure.failure : null,
    retryFolders,
    favoriteCount,
    tags: tags.spaceId === spaceId ? tags.items : NO_TAGS,
    retry,
    reloadAfterFavorite,
  };
}
