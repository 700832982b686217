import { useCallback, useEffect, useRef, useState } from 'react';
import { LocalApiClient } from '../../../lib/api/client';
import { loadFolderList } from '../../../stores/folderList';
import { SpaceOutline, TOP } from './spaceOutline';

export interface OutlineState {
  /** null while the top level of the space is on its way. */
  outline: SpaceOutline | null;
  /** The outline's version when last drawn: a new value means something was read. */
  version: number;
  /** The space the outline is of (null while it is on its way). */
  spaceId: string | null;
}

/**
 * The outline of the space, read again when the space or the refresh counter changes. Reads of
 * folders are shared: a folder asked for twice is read once.
 */
export function useSpaceOutline(spaceId: string | null, refresh: number) {
  const [state, setState] = useState<OutlineState>({ outline: null, version: 0, spaceId: null });
  const current = useRef<SpaceOutline | null>(null);
  const currentSpace = useRef<string | null>(null);
  const reads = useRef(new Map<string, Promise<boolean>>());
  const first = useRef(true);

  useEffect(() => {
    current.current = null;
    currentSpace.current = null;
    reads.current = new Map();
    setState({ outline: null, version: 0, spaceId: null });
    // Without a space there is nothing to read; the picker keeps its spinner.
    if (!spaceId) return;
    let live = true;
    // The shared folders may be older than the counts read here: another client may have changed
    // them since. After a change of space or counter they are read anew anyway.
    const read = first.current ? 'again' : 'held';
    first.current = false;
    Promise.all([
      loadFolderList(spaceId, refresh, read),
      LocalApiClient.getFolderBookmarkCounts(spaceId),
      LocalApiClient.getFolderChildren(spaceId, null),
    ]).then(
      ([folders, counts, top]) => {
        if (!live) return;
        const outline = new SpaceOutline(folders, counts);
        outline.setChildren(TOP, top);
        current.current = outline;
        currentSpace.current = spaceId;
        setState({ outline, version: outline.version, spaceId });
      },
      (err: unknown) => {
        console.error('Failed to load bookmark tree:', err);
        if (!live) return;
        // An empty space: the picker shows its empty state.
        const outline = new SpaceOutline();
        outline.setChildren(TOP, []);
        current.current = outline;
        currentSpace.current = spaceId;
        setState({ outline, version: outline.version, spaceId });
      },
    );
    return () => {
      live = false;
    };
  }, [spaceId, refresh]);

  // One read per key at a time; true once what was asked for is known, false when the read failed
  // or the outline was replaced meanwhile. A read is of the outline's own space.
  const read = useCallback(
    (key: string, fetch: (outline: SpaceOutline, space: string) => Promise<void>): Promise<boolean> => {
      const outline = current.current;
      const space = currentSpace.current;
      if (!outline || !space) return Promise.resolve(false);
      const running = reads.current.get(key);
      if (running) return running;
      const promise = fetch(outline, space).then(
        () => {
          if (current.current !== outline) return false;
          setState({ outline, version: outline.version, spaceId: space });
          return true;
        },
        (err: unknown) => {
          console.error('Failed to load bookmarks to organize:', err);
          return false;
        },
      );
      const map = reads.current;
      map.set(key, promise);
      void promise.then(() => map.delete(key));
      return promise;
    },
    [],
  );

  /** Reads the bookmarks of a folder; true once they are known. */
  const readChildren = useCallback(
    (key: string): Promise<boolean> => {
      if (current.current && current.current.children(key) !== null) return Promise.resolve(true);
      return read(`children:${key}`, async (outline, space) => {
        const list = await LocalApiClient.getFolderChildren(space, key === TOP ? null : key);
        if (current.current === outline) outline.setChildren(key, list);
      });
    },
    [read],
  );

  /** Reads the bookmarks of these folders (the ones whose pending rows are in view). */
  const loadChildren = useCallback(
    (keys: string[]) => {
      for (const key of keys) void readChildren(key);
    },
    [readChildren],
  );

  /** Makes everything beneath `key` known (the whole space for TOP); true when it is. */
  const loadSubtree = useCallback(
    (key: string): Promise<boolean> => {
      const outline = current.current;
      if (outline?.isComplete(key)) return Promise.resolve(true);
      return read(`subtree:${key}`, async (o, space) => {
        const tree = await LocalApiClient.getBookmarkTree(space, key === TOP ? null : key);
        if (current.current === o) o.setSubtree(key, tree);
      });
    },
    [read],
  );

  return { ...state, loadChildren, readChildren, loadSubtree, current, currentSpace };
}
