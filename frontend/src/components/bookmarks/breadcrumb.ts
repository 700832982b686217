import type { BreadcrumbItem } from '../../stores/bookmarkView';
import type { FolderNode } from '../../lib/folders';
import type { Bookmark } from '../../types/models';

/**
 * The folders from the top level down to `folderId`, read one parent at a time. A read that fails
 * ends the walk there (that folder and those above it are left out); so does a parent seen before,
 * which a damaged tree could otherwise make endless.
 */
export async function folderPath(
  folderId: string,
  getBookmark: (id: string) => Promise<Bookmark>,
): Promise<BreadcrumbItem[]> {
  const path: BreadcrumbItem[] = [];
  const seen = new Set<string>();
  let id: string | null = folderId;
  while (id !== null && id !== '' && !seen.has(id)) {
    seen.add(id);
    let folder: Bookmark;
    try {
      folder = await getBookmark(id);
    } catch {
      break;
    }
    path.unshift({ id: folder.id, title: folder.title });
    id = folder.parentId;
  }
  return path;
}

/** The folders from the top level down to `folderId` as the held folder tree has them; null when it is not there. */
export function folderPathInTree(nodes: FolderNode[], folderId: string): BreadcrumbItem[] | null {
  const walk = (list: FolderNode[], above: BreadcrumbItem[]): BreadcrumbItem[] | null => {
    for (const node of list) {
      const here = [...above, { id: node.id, title: node.title }];
      if (node.id === folderId) return here;
      const below = walk(node.children, here);
      if (below !== null) return below;
    }
    return null;
  };
  return walk(nodes, []);
}
