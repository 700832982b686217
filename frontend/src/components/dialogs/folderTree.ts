import type { FolderNode } from '../../lib/folders';

// The folders of a space's tree as the folder choosers offer them.

/** The folders without the excluded ones and everything below them. */
export function offeredFolders(nodes: FolderNode[], excluded: ReadonlySet<string>): FolderNode[] {
  if (excluded.size === 0) return nodes;
  const walk = (list: FolderNode[]): FolderNode[] =>
    list.flatMap((node) => (excluded.has(node.id) ? [] : [{ ...node, children: walk(node.children) }]));
  return walk(nodes);
}

/** The folder and every folder below it: the targets a folder cannot be moved into. */
export function folderAndDescendants(nodes: FolderNode[], folderId: string): Set<string> {
  const found = new Set<string>();
  const collect = (list: FolderNode[], inside: boolean) => {
    for (const node of list) {
      const here = inside || node.id === folderId;
      if (here) found.add(node.id);
      collect(node.children, here);
    }
  };
  collect(nodes, false);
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
