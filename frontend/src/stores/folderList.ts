// The folder tree of the current space, read once and shared by the sidebar and every folder
// chooser. It is read without the bookmarks (the tree route's folders_only), and again only when the
// space changes, the refresh counter moves (every change made through the UI moves it) or a reader
// asks for it (a retry).
import { useEffect, useState } from 'react';
import { create } from 'zustand';
import { LocalApiClient } from '../lib/api/client';
import { type FolderNode, folderNodes } from '../lib/folders';
import { useAppSettingsStore } from './appSettings';

interface FolderListState {
  /** The space the folders belong to, and the refresh counter they were read at. */
  spaceId: string | null;
  refresh: number;
  /** null until a read for `spaceId` has answered. */
  folders: FolderNode[] | null;
}

export const useFolderListStore = create<FolderListState>(() => ({ spaceId: null, refresh: -1, folders: null }));

let pending: { key: string; promise: Promise<FolderNode[]> } | null = null;

const keyOf = (spaceId: string, refresh: number) => `${refresh}|${spaceId}`;

/**
 * The folders of the space as of the refresh counter `refresh`: the held ones when they are that
 * fresh (unless `force`), else one read shared by every caller that asks meanwhile. Rejects with the
 * read's failure; the held folders then stay as they were.
 */
export function loadFolderList(spaceId: string, refresh: number, force = false): Promise<FolderNode[]> {
  const held = useFolderListStore.getState();
  if (!force && held.spaceId === spaceId && held.refresh === refresh && held.folders !== null) {
    return Promise.resolve(held.folders);
  }
  const key = keyOf(spaceId, refresh);
  if (!force && pending?.key === key) return pending.promise;

  const promise = LocalApiClient.getBookmarkTree(spaceId, null, { foldersOnly: true }).then((tree) => {
    // Only the latest read may replace what is held.
    if (pending?.promise !== promise) return folderNodes(tree);
    pending = null;
    const now = useFolderListStore.getState();
    const folders = folderNodes(tree, now.spaceId === spaceId && now.folders ? now.folders : []);
    useFolderListStore.setState({ spaceId, refresh, folders });
    return folders;
  });
  pending = { key, promise };
  promise.catch(() => {
    if (pending?.promise === promise) pending = null;
  });
  return promise;
}

/** Forgets everything held (tests start from nothing). */
export function resetFolderList(): void {
  pending = null;
  useFolderListStore.setState({ spaceId: null, refresh: -1, folders: null });
}

/**
 * The folders of the space for a folder chooser while `active`: null until they are as fresh as the
 * refresh counter. A failed read is logged and gives an empty list, so the top level stays choosable.
 */
export function useFolderList(spaceId: string | null, active = true): FolderNode[] | null {
  const refresh = useAppSettingsStore((s) => s.bookmarkRefreshTrigger);
  const fresh = useFolderListStore((s) => (s.spaceId === spaceId && s.refresh === refresh ? s.folders : null));
  const key = spaceId === null ? null : keyOf(spaceId, refresh);
  const [failed, setFailed] = useState<string | null>(null);
  useEffect(() => {
    if (!active || spaceId === null) return;
    let live = true;
    loadFolderList(spaceId, refresh).catch((err: unknown) => {
      console.error('Failed to load the folder tree:', err);
      if (live) setFailed(keyOf(spaceId, refresh));
    });
    return () => {
      live = false;
    };
  }, [active, spaceId, refresh]);
  if (!active) return null;
  if (spaceId === null || (fresh === null && failed === key)) return EMPTY;
  return fresh;
}

const EMPTY: FolderNode[] = [];
