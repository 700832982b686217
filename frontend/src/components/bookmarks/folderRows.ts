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
