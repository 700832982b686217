// Writes that fail because what they name is gone: another client (a browser tab, the API, the
// native host) deleted the folder or the item since the page read it.
import type { TFunction } from 'i18next';
import { ApiError, LocalApiClient } from '../../lib/api/client';
import { useAppSettingsStore } from '../../stores/appSettings';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { useFolderListStore } from '../../stores/folderList';
import type { FailureWords } from '../common/failureWords';
import type { LeftSpace } from '../spaces/goneSpace';
import { findFolderTitle } from './folderTree';

export function isGone(err: unknown): boolean {
  return err instanceof ApiError && err.code === 'NOT_FOUND';
}

/** Whether the folder's own read answers that it is not there; a read that fails otherwise says nothing. */
export async function folderGone(id: string): Promise<boolean> {
  try {
    await LocalApiClient.getBookmark(id);
    return false;
  } catch (err) {
    return isGone(err);
  }
}

/** The name the page knows a folder by: from the folders it holds, else from the path on screen. */
export function knownFolderTitle(id: string): string | null {
  return (
    findFolderTitle(useFolderListStore.getState().folders ?? [], id) ??
    useBookmarkViewStore.getState().breadcrumb.find((b) => b.id === id)?.title ??
    null
  );
}

/** That the chosen folder is gone, by its name when the page knows it. */
export function folderGoneWords(title: string | null, t: TFunction): FailureWords {
  return { text: title === null ? t('bookmarks:dialogError.chosenFolderGone') : t('bookmarks:dialogError.folderGone', { title: title || t('bookmarks:noTitle') }) };
}

/**
 * That the space written into is gone. Adding, the form is saved into the space the page went to
 * (`current`) when added again.
 */
export function spaceGoneWords(left: LeftSpace, t: TFunction, current?: string | null): FailureWords {
  if (left.name === null) return { text: t('spaces:gone.unnamed') };
  if (current) return { text: t('bookmarks:dialogError.spaceGoneAdd', { name: left.name, current }) };
  return { text: t('bookmarks:dialogError.spaceGone', { name: left.name }) };
}

/**
 * The page reads everything again: the list loses the rows that went, the choosers the folders, and
 * an open folder that went is said to be gone and left for the top level (the path's read finds it).
 */
export function readPageAgain(): void {
  useAppSettingsStore.getState().triggerBookmarkRefresh();
}
