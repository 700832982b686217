import type { BookmarkWithChildren } from '../types/models';

/** A folder of a space's folder tree: what the sidebar and the folder choosers draw. */
export interface FolderNode {
  id: string;
  title: string;
  children: FolderNode[];
}

/**
 * The folders of a tree (bookmarks among them are skipped). Nodes equal to those of `previous` are
 * reused as they were, so a reload that changed nothing leaves the drawn rows alone. A folder id met
 * a second time is skipped, so a damaged tree can never show a folder inside itself.
 */
export function folderNodes(tree: BookmarkWithChildren[], previous: FolderNode[] = []): FolderNode[] {
  const before = new Map<string, FolderNode>();
  const index = (nodes: FolderNode[]) => {
    for (const node of nodes) {
      before.set(node.id, node);
      index(node.children);
    }
  };
  index(previous);

  const seen = new Set<string>();
  const build = (items: BookmarkWithChildren[]): FolderNode[] => {
    const nodes: FolderNode[] = [];
    for (const item of items) {
      if (!item.isFolder || seen.has(item.id)) continue;
      seen.add(item.id);
      const children = build(item.children ?? []);
      const old = before.get(item.id);
      const same =
        old !== undefined &&
        old.title === item.title &&
        old.children.length === children.length &&
        old.children.every((c, i) => c === children[i]);
      nodes.push(same ? old : { id: item.id, title: item.title, children });
    }
    return nodes;
  };
  const nodes = build(tree);
  const unchanged = nodes.length === previous.length && nodes.every((n, i) => n === previous[i]);
  return unchanged ? previous : nodes;
}
