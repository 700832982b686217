// Bookmark records for unit tests: every field filled, so a test names only what it is about.
import type { Bookmark, BookmarkWithChildren } from '../types/models';

/** A bookmark at the top level, titled by its id; `extra` sets the fields a test cares about. */
export function bookmark(id: string, extra: Partial<Bookmark> = {}): Bookmark {
  return {
    id,
    parentId: null,
    title: id,
    url: `https://example.com/${id}`,
    description: null,
    tags: [],
    favicon: null,
    screenshot: null,
    chromeId: null,
    addDate: null,
    isFolder: false,
    isFavorite: false,
    sortOrder: 0,
    createdAt: '',
    updatedAt: '',
    ...extra,
  };
}

/** A folder of a tree, holding `children`. */
export function folder(id: string, children: BookmarkWithChildren[] = []): BookmarkWithChildren {
  return { ...bookmark(id, { isFolder: true, url: null }), children };
}

/** A bookmark of a tree. */
export const link = (id: string): BookmarkWithChildren => ({ ...bookmark(id), children: [] });
