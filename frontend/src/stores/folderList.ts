// The folder tree of the current space, read once and shared by the sidebar and every folder
// chooser. It is read without the bookmarks (the tree route's folders_only): again when the space
// changes or the refresh counter moves (every change made through the UI moves it, and so do an
// import and the host's announcements), and again whenever the bookmarks page reads its list, the
// organise page its outline or a folder chooser opens, since another client (a browser tab, the API,
// the native host) may have changed the folders without the counter knowing.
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

interface Read {
  key: string;
  promise: Promise<FolderNode[]>;
  /** For a queued read: the read of its key that was sent in its place. */
  sentInstead?: Promise<FolderNode[]>;
}

/** The latest read sent: only its answer is held. */
let pending: Read | null = null;
/** A read waiting for `pending` to answer, shared by everyone who asks for a new read meanwhile. */
let queued: Read | null = null;

const keyOf = (spaceId: string, refresh: number) => `${refresh}|${spaceId}`;

/**
 * How fresh the folders must be:
 * - 'held': as of the refresh counter; the held ones do, or the read of that key on its way;
 * - 'recent': read lately, for a chooser that opens: the read of that key on its way, else one sent
 *   at once (the held ones may be older than a change another client made);
 * - 'again': read after this call, for a change the counter may not know of; a read already on its
 *   way may have left before that change, so one more follows it, shared by every caller until it
 *   leaves;
 * - 'now': a read sent at once (a retry).
 */
export type FolderListRead = 'held' | 'recent' | 'again' | 'now';

function send(spaceId: string, refresh: number): Promise<FolderNode[]> {
  const key = keyOf(spaceId, refresh);
  const promise = LocalApiClient.getBookmarkTree(spaceId, null, { foldersOnly: true }).then((tree) => {
    // Only the latest read may replace what is held.
    if (pending?.promise !== promise) return folderNodes(tree);
    pending = null;
    const now = useFolderListStore.getState();
    const folders = folderNodes(tree, now.spaceId === spaceId && now.folders ? now.folders : []);
    useFolderListStore.setState({ spaceId, refresh, folders });
    return folders;
  });
  // A queued read is covered by this one when it is for the same key, and not wanted any more when
  // it is for another.
  if (queued !== null) {
    if (queued.key === key) queued.sentInstead = promise;
    queued = null;
  }
  pending = { key, promise };
  promise.catch(() => {
    if (pending?.promise === promise) pending = null;
  });
  return promise;
}

function readAgain(spaceId: string, refresh: number): Promise<FolderNode[]> {
  const key = keyOf(spaceId, refresh);
  if (queued?.key === key) return queued.promise;
  if (pending?.key !== key) return send(spaceId, refresh);
  const ahead = pending.promise;
  const entry: Read = { key, promise: ahead };
  entry.promise = ahead.then(
    () => {},
    () => {},
  ).then(() => {
    if (queued === entry) return send(spaceId, refresh);
    // Another read went out meanwhile: that of this key, or, when the space or the counter moved on,
    // the one this was waiting for (its callers have moved on too).
    return entry.sentInstead ?? ahead;
  });
  queued = entry;
  return entry.promise;
}

/**
 * The folders of the space as fresh as `read` asks (see `FolderListRead`), one read shared by every
 * caller that asks meanwhile. Rejects with the read's failure; the held folders then stay as they were.
 */
export function loadFolderList(spaceId: string, refresh: number, read: FolderListRead = 'held'): Promise<FolderNode[]> {
  if (read === 'now') return send(spaceId, refresh);
  if (read === 'again') return readAgain(spaceId, refresh);
  const held = useFolderListStore.getState();
  if (read === 'held' && held.spaceId === spaceId && held.refresh === refresh && held.folders !== null) {
    return Promise.resolve(held.folders);
  }
  const key = keyOf(spaceId, refresh);
  if (queued?.key === key) return queued.promise;
  if (pending?.key === key) return pending.promise;
  return send(spaceId, refresh);
}

/** Forgets everything held (tests start from nothing). */
export function resetFolderList(): void {
  pending = null;
  queued = null;
  useFolderListStore.setState({ spaceId: null, refresh: -1, folders: null });
}

/** Reads the space's folders as `read` asks while `active`; gives the key whose read failed. */
function useFolderRead(spaceId: string | null, refresh: number, active: boolean, read: FolderListRead): string | null {
  const [failed, setFailed] = useState<string | null>(null);
  useEffect(() => {
    if (!active || spaceId === null) return;
    let live = true;
    loadFolderList(spaceId, refresh, read).catch((err: unknown) => {
      console.error('Failed to load the folder tree:', err);
      if (live) setFailed(keyOf(spaceId, refresh));
    });
    return () => {
      live = false;
    };
  }, [active, read, spaceId, refresh]);
  return failed;
}

/**
 * The folders of the space while `active`: null until they are as fresh as the refresh counter. A
 * failed read is logged and gives an empty list.
 */
export function useFolderList(spaceId: string | null, active = true): FolderNode[] | null {
  const refresh = useAppSettingsStore((s) => s.bookmarkRefreshTrigger);
  const fresh = useFolderListStore((s) => (s.spaceId === spaceId && s.refresh === refresh ? s.folders : null));
  const failed = useFolderRead(spaceId, refresh, active, 'held');
  if (!active) return null;
  if (spaceId === null || (fresh === null && failed === keyOf(spaceId, refresh))) return EMPTY;
  return fresh;
}

/**
 * The folders of the space for a folder chooser while `active`: the ones held for the space at once
 * (null while there are none), kept as fresh as the refresh counter, and read again each time the
 * chooser is `opened`, since another client may have changed them without the counter knowing. A
 * failed read is logged; with nothing held the chooser gets an empty list, so the top level stays
 * choosable.
 */
export function useFolderChoices(spaceId: string | null, active: boolean, opened = active): FolderNode[] | null {
  const refresh = useAppSettingsStore((s) => s.bookmarkRefreshTrigger);
  const held = useFolderListStore((s) => (s.spaceId === spaceId ? s.folders : null));
  const failed = useFolderRead(spaceId, refresh, active, opened ? 'recent' : 'held');
  if (!active) return null;
  if (spaceId === null || (held === null && failed === keyOf(spaceId, refresh))) return EMPTY;
  return held;
}

const EMPTY: FolderNode[] = [];
