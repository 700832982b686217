// The small space the organise picker's tests walk, and what the server answers about it.
import { folderNodes } from '../../../lib/folders';
import { folder, link } from '../../../test/bookmarks';
import type { BookmarkWithChildren, FolderBookmarkCounts } from '../../../types/models';
import { SpaceOutline, TOP } from './spaceOutline';

export const node = (id: string, children?: BookmarkWithChildren[]) => (children ? folder(id, children) : link(id));

// F holds b1, the subfolder S (s1, s2), b2 and the empty E; G holds S2 with g1, then g2; t1 and t2 on top.
export const S = node('S', [node('s1'), node('s2')]);
export const F = node('F', [node('b1'), S, node('b2'), node('E', [])]);
export const G = node('G', [node('S2', [node('g1')]), node('g2')]);
export const TREE = [node('t1'), F, G, node('t2')];

/** What the server answers for the counts of a tree: non-folder children under each parent. */
export function countsOf(tree: BookmarkWithChildren[]): FolderBookmarkCounts {
  const folders: Record<string, number> = {};
  const walk = (nodes: BookmarkWithChildren[]) => {
    for (const n of nodes) {
      if (!n.isFolder) continue;
      const direct = n.children.filter((c) => !c.isFolder).length;
      if (direct > 0) folders[n.id] = direct;
      walk(n.children);
    }
  };
  walk(tree);
  return { root: tree.filter((n) => !n.isFolder).length, folders };
}

/** An outline that knows the folders, the counts and the top level, as the page starts with. */
export function opened(): SpaceOutline {
  const outline = new SpaceOutline(folderNodes(TREE), countsOf(TREE));
  outline.setChildren(TOP, TREE);
  return outline;
}
