import type { BookmarkWithChildren } from '../../types/models';

// The folders of a space's tree as the folder choosers offer them.

export interface FolderNode {
  id: string;
  title: string;
  children: FolderNode[];
}

/**
 * The folders of the tree, without the excluded ones and everything below them. A folder id met a
 * second time is skipped, so a damaged tree can never offer a folder inside itself.
 */
export function folderNodes(tree: BookmarkWithChildren[], excluded: ReadonlySet<string> = new Set()): FolderNode[] {
  const seen = new Set<string>();
  const walk = (items: BookmarkWithChildren[]): FolderNode[] =>
    items.flatMap((item) => {
      if (!item.isFolder || excluded.has(item.id) || seen.has(item.id)) return [];
      seen.add(item.id);
      return [{ id: item.id, title: item.title, children: walk(item.children ?? []) }];
    });
  return walk(tree);
}

/** The folder and every folder below it: the targets a folder cannot be moved into. */
export function folderAndDescendants(tree: BookmarkWithChildren[], folderId: string): Set<string> {
  const found = new Set<string>();
  const seen = new Set<string>();
  const collect = (items: BookmarkWithChildren[], inside: boolean) => {
    for (const item of items) {
      if (!item.isFolder || seen.has(item.id)) continue;
      seen.add(item.id);
      const here = inside || item.id === folderId;
      if (here) found.add(item.id);
      collect(item.children ?? [], here);
    }
  };
  collect(tree, false);
  // Not in the tree (yet): at least the folder itself is never its own parent.
  found.add(folderId);
  return found;
}

/** The title of a folder anywhere in the tree, or null when it is not there. */
export function findFolderTitle(nodes: FolderNode[], id: string): string | null {
  const stack = [...nodes];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.id === id) return node.title;
    stack.push(...node.children);
  }
  return null;
}

export interface FolderRow {
  node: FolderNode;
  depth: number;
  hasChildren: boolean;
  open: boolean;
}

/** The rows shown for the tree: every top-level folder, and the children of opened ones. */
export function visibleFolderRows(nodes: FolderNode[], opened: ReadonlySet<string>, depth = 0): FolderRow[] {
  return nodes.flatMap((node) => {
    const open = opened.has(node.id) && node.children.length > 0;
    const row = { node, depth, hasChildren: node.children.length > 0, open };
    return open ? [row, ...visibleFolderRows(node.children, opened, depth + 1)] : [row];
  });
}

/** Left padding of a row: 16 px per level plus 12. */
export function folderRowIndent(depth: number): number {
  return depth * 16 + 12;
}
