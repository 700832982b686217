import { cleanup, renderHook } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../i18n';
import { ApiError, LocalApiClient } from '../../lib/api/client';
import type { FolderNode } from '../../lib/folders';
import { initialBookmarkViewState, useBookmarkViewStore } from '../../stores/bookmarkView';
import { resetFolderList, useFolderListStore } from '../../stores/folderList';
import { useBreadcrumb } from './Breadcrumb';

vi.mock('sonner', () => ({ toast: { warning: vi.fn() } }));

const held: FolderNode[] = [{ id: 'f', title: 'Doomed', children: [] }];

beforeEach(async () => {
  await i18n.changeLanguage('en');
  useBookmarkViewStore.setState({ ...initialBookmarkViewState, viewMode: 'folder', currentFolderId: 'f' });
});

afterEach(() => {
  cleanup();
  resetFolderList();
  vi.mocked(toast.warning).mockClear();
});

describe('the path of a folder whose read fails', () => {
  const notFound = new ApiError('NOT_FOUND', 'Bookmark not found');
  it.each([
    ['not found: another client deleted it', notFound, held, false, 'The folder "Doomed" no longer exists'],
    ['not found, the folders read again without it before the answer', notFound, held, true, 'The folder "Doomed" no longer exists'],
    ['not found, and not among the held folders', notFound, [], false, 'This folder no longer exists'],
    ['another failure: the folder may well be there', new ApiError('DATABASE_ERROR', 'database is locked'), held, false, null],
    ['no answer at all', new TypeError('Failed to fetch'), held, false, null],
  ])('%s', async (_name, failure, folders, readAgain, said) => {
    useFolderListStore.setState({ spaceId: 's1', refresh: 0, folders });
    const read = vi.spyOn(LocalApiClient, 'getBookmark').mockImplementation(async () => {
      if (readAgain) useFolderListStore.setState({ folders: [] });
      throw failure;
    });
    renderHook(() => useBreadcrumb());
    await vi.waitFor(() => expect(useBookmarkViewStore.getState().breadcrumb).toEqual([{ id: null, title: 'All Bookmarks' }]));
    expect(read).toHaveBeenCalledWith('f');
    if (said === null) {
      // The folder stays current, its path cut where the read failed; nothing is said.
      expect(useBookmarkViewStore.getState().currentFolderId).toBe('f');
      expect(toast.warning).not.toHaveBeenCalled();
    } else {
      expect(useBookmarkViewStore.getState().currentFolderId).toBeNull();
      expect(toast.warning).toHaveBeenCalledWith(said, expect.anything());
    }
  });
});
