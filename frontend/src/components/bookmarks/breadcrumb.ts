import type { BreadcrumbItem } from '../../stores/bookmarkView';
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
