import { act, cleanup, renderHook } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../i18n';
import { ApiError, LocalApiClient } from '../../lib/api/client';
import type { ReadFailure } from '../../lib/api/failure';
import type { FolderNode } from '../../lib/folders';
import { type BreadcrumbItem, initialBookmarkViewState, useBookmarkViewStore } from '../../stores/bookmarkView';
import { resetFolderList, useFolderListStore } from '../../stores/folderList';
import { useSpaceStore } from '../../stores/space';
import type { Bookmark, Space } from '../../types/models';
import { useBreadcrumb } from './Breadcrumb';

vi.mock('sonner', () => ({ toast: { warning: vi.fn() } }));

const held: FolderNode[] = [{ id: 'f', title: 'Doomed', children: [] }];
const space = (id: string, name: string, isDefault = false) => ({ id, name, isDefault }) as Space;
const SPACES = [space('home', 'Home', true), space('work', 'Work')];
const root: BreadcrumbItem = { id: null, title: 'All Bookmarks' };

/** The folders the server holds, by id: a row, or the failure its read answers. */
function serve(rows: Record<string, { title: string; parentId: string | null } | Error>) {
  return vi.spyOn(LocalApiClient, 'getBookmark').mockImplementation(async (id) => {
    const row = rows[id];
    if (row === undefined) throw new ApiError('NOT_FOUND', 'Bookmark not found', 404);
    if (row instanceof Error) throw row;
    return { id, ...row } as Bookmark;
  });
}

/** The spaces the server answers when the page reads them again. */
function spacesAnswer(spaces: Space[]) {
  return vi.spyOn(LocalApiClient, 'get').mockImplementation(async (path) => {
    if (path !== '/spaces') throw new Error(`unexpected read of ${path}`);
    return spaces;
  });
}

beforeEach(async () => {
  await i18n.changeLanguage('en');
  // The space first: a switch of space starts the view at the top level.
  useSpaceStore.setState({ spaces: SPACES, currentSpaceId: 'work' });
  useBookmarkViewStore.setState({ ...initialBookmarkViewState, viewMode: 'folder', currentFolderId: 'f' });
});

afterEach(() => {
  cleanup();
  resetFolderList();
  vi.restoreAllMocks();
  vi.mocked(toast.warning).mockClear();
});

describe('the path of a folder that is gone', () => {
  const notFound = new ApiError('NOT_FOUND', 'Bookmark not found', 404);
  it.each([
    ['another client deleted it', held, false, 'The folder "Doomed" no longer exists'],
    ['the folders were read again without it before the answer', held, true, 'The folder "Doomed" no longer exists'],
    ['it is not among the held folders', [], false, 'This folder no longer exists'],
  ])('%s: said, and the top level shown', async (_name, folders, readAgain, said) => {
    useFolderListStore.setState({ spaceId: 'work', refresh: 0, folders });
    const read = vi.spyOn(LocalApiClient, 'getBookmark').mockImplementation(async () => {
      if (readAgain) useFolderListStore.setState({ folders: [] });
      throw notFound;
    });
    spacesAnswer(SPACES);
    renderHook(() => useBreadcrumb());
    await vi.waitFor(() => expect(useBookmarkViewStore.getState().currentFolderId).toBeNull());
    expect(read).toHaveBeenCalledWith('f');
    expect(toast.warning).toHaveBeenCalledWith(said, expect.anything());
    expect(useSpaceStore.getState().currentSpaceId).toBe('work');
  });

  it('went with its space: the page leaves the space for the default one and says so, not the folder', async () => {
    useFolderListStore.setState({ spaceId: 'work', refresh: 0, folders: held });
    serve({});
    spacesAnswer([SPACES[0]]);
    renderHook(() => useBreadcrumb());
    await vi.waitFor(() => expect(useSpaceStore.getState().currentSpaceId).toBe('home'));
    expect(useSpaceStore.getState().spaces.map((s) => s.id)).toEqual(['home']);
    expect(vi.mocked(toast.warning).mock.calls.map(([text]) => text)).toEqual(['The space "Work" no longer exists']);
  });
});

describe('the path of a folder whose read fails otherwise', () => {
  const locked = new ApiError('DATABASE_ERROR', 'database is locked', 500);
  const tree: FolderNode[] = [{ id: 'o', title: 'Outer', children: [{ id: 'f', title: 'Doomed', children: [] }] }];
  const shownBefore: BreadcrumbItem[] = [root, { id: 'o', title: 'Outer then' }, { id: 'f', title: 'Doomed then' }];
  const cases: [string, BreadcrumbItem[], FolderNode[], Parameters<typeof serve>[0], BreadcrumbItem[], ReadFailure][] = [
    ['a re-click keeps the path it showed', shownBefore, tree, { f: locked }, shownBefore, { kind: 'message', message: 'database is locked' }],
    ['the folder tree names it, whatever failed', [root], tree, { f: new TypeError('Failed to fetch') }, [root, { id: 'o', title: 'Outer' }, { id: 'f', title: 'Doomed' }], { kind: 'connection' }],
    ['the app restarted: a reload helps', [root], tree, { f: new ApiError('UNAUTHORIZED', 'x', 401) }, [root, { id: 'o', title: 'Outer' }, { id: 'f', title: 'Doomed' }], { kind: 'expired' }],
    [
      'nothing known of it: the folders that were read',
      [root],
      [],
      { f: { title: 'Doomed now', parentId: 'o' }, o: locked },
      [root, { id: 'f', title: 'Doomed now' }],
      { kind: 'message', message: 'database is locked' },
    ],
  ];
  it.each(cases)('%s; the failure is said', async (_name, shown, folders, rows, path, failure) => {
    useBookmarkViewStore.setState({ breadcrumb: shown });
    useFolderListStore.setState({ spaceId: 'work', refresh: 0, folders });
    serve(rows);
    const { result } = renderHook(() => useBreadcrumb());
    await vi.waitFor(() => expect(result.current.failure).toEqual(failure));
    expect(useBookmarkViewStore.getState().breadcrumb).toEqual(path);
    // The folder stays current, and nothing is said to be gone.
    expect(useBookmarkViewStore.getState().currentFolderId).toBe('f');
    expect(toast.warning).not.toHaveBeenCalled();
  });

  it('a retry reads the path again, and an answer clears the failure', async () => {
    useFolderListStore.setState({ spaceId: 'work', refresh: 0, folders: tree });
    const read = serve({ f: locked });
    const { result } = renderHook(() => useBreadcrumb());
    await vi.waitFor(() => expect(result.current.failure).not.toBeNull());
    read.mockRestore();
    serve({ f: { title: 'Renamed', parentId: 'o' }, o: { title: 'Outer', parentId: null } });
    act(() => result.current.retry());
    await vi.waitFor(() => expect(result.current.failure).toBeNull());
    await vi.waitFor(() =>
      expect(useBookmarkViewStore.getState().breadcrumb).toEqual([root, { id: 'o', title: 'Outer' }, { id: 'f', title: 'Renamed' }]),
    );
  });
});
