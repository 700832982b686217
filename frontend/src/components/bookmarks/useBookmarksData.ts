// What the bookmarks page shows: the list of the current context and the sidebar's tree, favourite
// count and tags, reloaded together whenever the space, the context or the refresh counter changes.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { LocalApiClient } from '../../lib/api/client';
import { useAppSettingsStore } from '../../stores/appSettings';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { useSpaceStore } from '../../stores/space';
import type { Bookmark, TagInfo } from '../../types/models';
import { type FolderNode, folderNodes } from './folders';

export interface ListState {
  /** The context the list belongs to; null while nothing has been shown for the current one. */
  key: string | null;
  items: Bookmark[];
  error: string | null;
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

const EMPTY_LIST: ListState = { key: null, items: [], error: null };

export function useBookmarksData() {
  const { t } = useTranslation('bookmarks');
  const spaceId = useSpaceStore((s) => s.currentSpaceId);
  const refresh = useAppSettingsStore((s) => s.bookmarkRefreshTrigger);
  const { viewMode, currentFolderId, selectedTag } = useBookmarkViewStore(
    useShallow((s) => ({ viewMode: s.viewMode, currentFolderId: s.currentFolderId, selectedTag: s.selectedTag })),
  );

  const [list, setList] = useState<ListState>(EMPTY_LIST);
  const [folders, setFolders] = useState<FolderNode[]>([]);
  const [favoriteCount, setFavoriteCount] = useState(0);
  const [tags, setTags] = useState<TagInfo[]>([]);
  // Each kind of load counts its requests; an answer that is no longer the latest is dropped.
  const seq = useRef({ list: 0, tree: 0, count: 0, tags: 0 });
  const context: Context | null = spaceId === null ? null : { spaceId, viewMode, currentFolderId, selectedTag };
  const key = context === null ? null : contextKey(context);
  const contextRef = useRef(context);
  contextRef.current = context;
  // A change of language needs no reload; the next failure just speaks the new one.
  const tRef = useRef(t);
  tRef.current = t;

  const loadList = useCallback(async () => {
    const c = contextRef.current;
    if (c === null) return;
    const k = contextKey(c);
    const mine = ++seq.current.list;
    // A reload of the list on screen keeps it there until the answer comes, so the scroll
    // position and the row being worked on stay; another context (or an error) shows loading.
    setList((prev) => (prev.key === k && prev.error === null ? prev : EMPTY_LIST));
    try {
      const items = await fetchList(c);
      if (mine === seq.current.list) setList({ key: k, items, error: null });
    } catch (err) {
      if (mine !== seq.current.list) return;
      const message = err instanceof Error && err.message ? err.message : tRef.current('error.loadFailed');
      setList({ key: k, items: [], error: message });
    }
  }, []);

  const loadTree = useCallback(async () => {
    const c = contextRef.current;
    if (c === null) return;
    const mine = ++seq.current.tree;
    try {
      const tree = await LocalApiClient.getBookmarkTree(c.spaceId, null);
      if (mine === seq.current.tree) setFolders((prev) => folderNodes(tree, prev));
    } catch (err) {
      console.error('加载文件夹树失败:', err);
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
      if (mine === seq.current.tags) setTags(Array.isArray(all) ? all : []);
    } catch (err) {
      console.error('加载标签列表失败:', err);
    }
  }, []);

  // The sidebar of another space must not linger while the new one loads.
  useEffect(() => {
    setFolders([]);
    setFavoriteCount(0);
    setTags([]);
  }, [spaceId]);

  // The tree holds every bookmark of the space (tens of megabytes in a large library), so it is read
  // when the page opens, the space changes or something changed (the refresh counter), not on every
  // change of context. The list goes first: the sidebar's reads would otherwise queue before it.
  const treeFor = useRef<string | null>(null);
  useEffect(() => {
    if (key === null || spaceId === null) return;
    const treeKey = `${spaceId}|${refresh}`;
    let live = true;
    void loadList().finally(() => {
      if (!live) return;
      if (treeFor.current !== treeKey) {
        treeFor.current = treeKey;
        void loadTree();
      }
      void loadCount();
      void loadTags();
    });
    return () => {
      live = false;
    };
  }, [key, spaceId, refresh, loadList, loadTree, loadCount, loadTags]);

  const retry = useCallback(() => {
    void loadTree();
    void loadList();
  }, [loadTree, loadList]);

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
    favoriteCount,
    tags,
    retry,
    reloadAfterFavorite,
  };
}
