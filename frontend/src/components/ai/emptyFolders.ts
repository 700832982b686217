import type { Bookmark } from '../../types/models';

export interface EmptyFolderEntry {
  id: string;
  title: string;
  path: string;
}

/**
 * The folders of a flat list that nothing in the list names as its parent, in the list's order,
 * each with the titles of its ancestors found in the list joined with " / " (`rootLabel` when none).
 * A folder without a title is called `untitledLabel`, in its entry and in paths.
 */
export function findEmptyFolders(rows: Bookmark[], rootLabel: string, untitledLabel = ''): EmptyFolderEntry[] {
  const parents = new Set<string>();
  const byId = new Map<string, Bookmark>();
  for (const row of rows) {
    if (row.parentId !== null) parents.add(row.parentId);
    byId.set(row.id, row);
  }
  return rows
    .filter((row) => row.isFolder && !parents.has(row.id))
    .map((row) => ({ id: row.id, title: row.title || untitledLabel, path: folderPath(row, byId, untitledLabel) || rootLabel }));
}

function folderPath(folder: Bookmark, byId: Map<string, Bookmark>, untitledLabel: string): string {
  const titles: string[] = [];
  // A broken store could hold a parent loop; stop where the walk comes back on itself.
  const seen = new Set<string>([folder.id]);
  let parentId = folder.parentId;
  while (parentId !== null && !seen.has(parentId)) {
    const parent = byId.get(parentId);
    if (!parent) break;
    seen.add(parentId);
    titles.unshift(parent.title || untitledLabel);
    parentId = parent.parentId;
  }
  return titles.join(' / ');
}
