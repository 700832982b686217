import { useEffect, useState } from 'react';
import { LocalApiClient } from '../../lib/api/client';
import type { BookmarkWithChildren } from '../../types/models';

/**
 * The bookmark tree of the space, read when `active` turns on (and when the space changes); null
 * until it has arrived. A failed read is logged and leaves an empty tree, so the top level stays
 * choosable.
 */
export function useFolderTree(spaceId: string | null, active = true): BookmarkWithChildren[] | null {
  const [tree, setTree] = useState<BookmarkWithChildren[] | null>(null);
  useEffect(() => {
    setTree(null);
    if (!active) return;
    if (!spaceId) {
      setTree([]);
      return;
    }
    let live = true;
    LocalApiClient.getBookmarkTree(spaceId, null).then(
      (items) => live && setTree(items),
      (err: unknown) => {
        console.error('Failed to load the folder tree:', err);
        if (live) setTree([]);
      },
    );
    return () => {
      live = false;
    };
  }, [spaceId, active]);
  return tree;
}
