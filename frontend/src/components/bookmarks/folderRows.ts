import type { FolderNode } from '../../lib/folders';

/** A sidebar folder row is 32 pixels high, with one pixel between rows. */
export const FOLDER_ROW_STRIDE = 33;

/** One row of the sidebar's folder tree as drawn: the folder, its depth and its place among its siblings. */
export interface FolderRowEntry {
  node: FolderNode;
  depth: number;
  /** 1-based place among its siblings, and how many siblings there are. */
  position: number;
  setSize: number;
}

/** The rows the tree shows from top to bottom: every folder whose parents are all open, each after its parent. */
export function visibleFolderRows(nodes: FolderNode[], open: ReadonlySet<string>): FolderRowEntry[] {
  const rows: FolderRowEntry[] = [];
  const walk = (list: FolderNode[], depth: number) => {
    list.forEach((node, i) => {
      rows.push({ node, depth, position: i + 1, setSize: list.length });
      if (node.children.length > 0 && open.has(node.id)) walk(node.children, depth + 1);
    });
  };
  walk(nodes, 0);
  return rows;
}

/** What a key does on a row of the tree: move the focus to a row, open or close a row, or show its folder. */
export type TreeKeyAction =
  | { kind: 'focus'; index: number }
  | { kind: 'expand'; index: number }
  | { kind: 'collapse'; index: number }
  | { kind: 'show'; index: number };

/**
 * The key model of the tree for a key pressed on row `index`: Up and Down step, Home and End go to
 * the first and last row, Right opens a closed row or steps into an open one, Left closes an open
 * row or goes to the parent, Enter and Space show the folder. Null for keys the tree leaves to the
 * page (Page Up and Page Down scroll the sidebar as they would anyway).
 */
export function treeKeyAction(
  rows: readonly FolderRowEntry[],
  index: number,
  key: string,
  isOpen: (id: string) => boolean,
): TreeKeyAction | null {
  const row = rows[index];
  if (!row) return null;
  const hasChildren = row.node.children.length > 0;
  const open = hasChildren && isOpen(row.node.id);
  switch (key) {
    case 'ArrowDown':
      return { kind: 'focus', index: Math.min(rows.length - 1, index + 1) };
    case 'ArrowUp':
      return { kind: 'focus', index: Math.max(0, index - 1) };
    case 'Home':
      return { kind: 'focus', index: 0 };
    case 'End':
      return { kind: 'focus', index: rows.length - 1 };
    case 'ArrowRight':
      if (!hasChildren) return { kind: 'focus', index };
      return open ? { kind: 'focus', index: index + 1 } : { kind: 'expand', index };
    case 'ArrowLeft': {
      if (open) return { kind: 'collapse', index };
      let parent = index - 1;
      while (parent >= 0 && rows[parent].depth >= row.depth) parent -= 1;
      return { kind: 'focus', index: parent >= 0 ? parent : index };
    }
    case 'Enter':
    case ' ':
      return { kind: 'show', index };
    default:
      return null;
  }
}
