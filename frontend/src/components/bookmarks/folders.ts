import type { BookmarkWithChildren } from '../../types/models';

/** A folder of the sidebar tree: only folders, no bookmarks. */
export interface FolderNode {
  id: string;
  title: string;
  children: FolderNode[];
}

/**
 * The folders of a tree. Nodes equal to those of `previous` are reused as they were, so a reload
 * that changed nothing leaves the drawn rows alone (a large tree is reloaded on every context change).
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

  const build = (items: BookmarkWithChildren[]): FolderNode[] => {
    const nodes: FolderNode[] = [];
    for (const item of items) {
      if (!item.isFolder) continue;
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
