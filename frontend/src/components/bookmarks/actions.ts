// The page's changes to bookmarks and tags. Each carries the space it was started in (the one whose
// list, folders or tags it acts on), never the one current when it lands: the page may have left that
// space meanwhile. Moves, reorders and colours only log their failures (the views stay until the next
// refresh); tag rename and delete hand them to their dialogs. A change refused because its space is
// gone leaves that space, as every write does.
import i18n from '../../i18n';
import { toast } from 'sonner';
import { isSpaceGone, LocalApiClient } from '../../lib/api/client';
import { useAppSettingsStore } from '../../stores/appSettings';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { useSpaceStore } from '../../stores/space';
import { isGone, readPageAgain } from '../dialogs/goneWrites';
import { leaveGoneSpace, spaceWentWith } from '../spaces/goneSpace';

function leaveIfGone(err: unknown, spaceId: string): void {
  if (isSpaceGone(err)) leaveGoneSpace(spaceId);
}

function refresh(): void {
  useAppSettingsStore.getState().triggerBookmarkRefresh();
}

/** Whether what the page shows is still of `spaceId`: its context may follow a change made there. */
function showing(spaceId: string): boolean {
  return useSpaceStore.getState().currentSpaceId === spaceId;
}

/** Moves the ids one after the other into a folder ('' = the top level); the first failure stops. */
export async function moveIntoFolder(spaceId: string, ids: string[], folderId: string): Promise<void> {
  try {
    for (const id of ids) await LocalApiClient.moveBookmark(id, { newParentId: folderId, spaceId });
  } catch (err) {
    console.error('移动失败:', err);
    leaveIfGone(err, spaceId);
    return;
  }
  refresh();
}

/** Puts a bookmark at a sibling index of its own folder. */
export async function reorderTo(spaceId: string, id: string, sortOrder: number): Promise<void> {
  try {
    await LocalApiClient.moveBookmark(id, { newSortOrder: sortOrder, spaceId });
  } catch (err) {
    console.error('排序失败:', err);
    leaveIfGone(err, spaceId);
    return;
  }
  refresh();
}

/**
 * A bookmark of `spaceId` favourited or no longer. One that is gone went either with its space, which
 * the page then leaves with its notice, or by itself, which a notice says as the list reads again.
 */
export async function toggleFavorite(spaceId: string, id: string, reload: () => void): Promise<void> {
  try {
    await LocalApiClient.toggleFavorite(id);
  } catch (err) {
    console.error('切换收藏状态失败:', err);
    if (!isGone(err)) return;
    if ((await spaceWentWith(err, spaceId)) !== null) return;
    toast.warning(i18n.t('bookmarks:dialogError.itemGone'), { id: `item-gone-${id}` });
    readPageAgain();
    return;
  }
  reload();
}

/** A palette colour's value, or null for the automatic colour (stored as no colour). */
export async function changeTagColor(spaceId: string, tagId: string, color: string | null): Promise<void> {
  try {
    await LocalApiClient.updateTag(spaceId, tagId, { color: color ?? '' });
  } catch (err) {
    console.error('更改标签颜色失败:', err);
    leaveIfGone(err, spaceId);
    return;
  }
  refresh();
}

/** Rejects with the failure, for the rename dialog to show. */
export async function renameTag(spaceId: string, oldName: string, newName: string): Promise<void> {
  try {
    await LocalApiClient.renameTag(spaceId, oldName, newName);
  } catch (err) {
    leaveIfGone(err, spaceId);
    throw err;
  }
  // The same tag under its new name: the list, and a selection made in it, stay.
  if (showing(spaceId) && useBookmarkViewStore.getState().selectedTag === oldName) {
    useBookmarkViewStore.setState({ selectedTag: newName });
  }
  refresh();
}

/** Rejects with the failure, for the delete dialog to show. */
export async function deleteTag(spaceId: string, name: string): Promise<void> {
  try {
    await LocalApiClient.deleteTag(spaceId, name);
  } catch (err) {
    leaveIfGone(err, spaceId);
    throw err;
  }
  const view = useBookmarkViewStore.getState();
  if (showing(spaceId) && view.selectedTag === name) {
    // Back to the folder that was current before the tag was chosen.
    view.setViewMode('folder');
    view.setSelectedTag(null);
  }
  refresh();
}

/** The context of one tag. */
export function showTag(name: string): void {
  const view = useBookmarkViewStore.getState();
  view.setSelectedTag(name);
  view.setViewMode('tag');
}

/**
 * The folder context, at a folder or (null) the top level. Asked for the one on screen, it is read
 * again: another client may have changed it, or deleted it, since.
 */
export function showFolder(id: string | null): void {
  const view = useBookmarkViewStore.getState();
  if (view.viewMode === 'folder' && view.currentFolderId === id) {
    refresh();
    return;
  }
  view.setCurrentFolder(id);
  view.setViewMode('folder');
}
