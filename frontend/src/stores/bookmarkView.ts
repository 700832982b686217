import { create } from 'zustand';
import type { Bookmark } from '../types/models';
import { useSpaceStore } from './space';

export type BookmarkViewMode = 'folder' | 'favorites' | 'recently-added' | 'tag';

export interface BreadcrumbItem {
  id: string | null;
  title: string;
}

export interface AddEditDialogState {
  open: boolean;
  mode: 'add' | 'edit';
  type: 'bookmark' | 'folder';
  editingBookmark: Bookmark | null;
  parentFolderId: string | null;
  /** The space the dialog was opened in: the one it writes into. */
  spaceId?: string | null;
}

export interface BookmarkViewState {
  viewMode: BookmarkViewMode;
  selectedTag: string | null;
  currentFolderId: string | null;
  breadcrumb: BreadcrumbItem[];
  isEditMode: boolean;
  selectedIds: string[];
  addEditDialog: AddEditDialogState;
  // Each dialog that writes into a space keeps the one it was opened for, whatever is current when
  // its button is pressed.
  folderPickerDialog: { open: boolean; bookmarkIds: string[]; spaceId: string | null };
  deleteDialog: { open: boolean; bookmarks: Bookmark[] };
  renameTagDialog: { open: boolean; tagName: string; spaceId: string | null };
  deleteTagDialog: { open: boolean; tagName: string; bookmarkCount: number; spaceId: string | null };

  setViewMode: (mode: BookmarkViewMode) => void;
  setSelectedTag: (tag: string | null) => void;
  setCurrentFolder: (id: string | null) => void;
  setBreadcrumb: (items: BreadcrumbItem[]) => void;
  enterEditMode: () => void;
  exitEditMode: () => void;
  toggleSelect: (id: string) => void;
  selectAll: (ids: string[]) => void;
  clearSelection: () => void;
  isSelected: (id: string) => boolean;
  openAddDialog: (type: 'bookmark' | 'folder', parentFolderId: string | null) => void;
  openEditDialog: (bookmark: Bookmark) => void;
  closeAddEditDialog: () => void;
  openFolderPicker: (ids: string[]) => void;
  closeFolderPicker: () => void;
  openDeleteDialog: (bookmarks: Bookmark[]) => void;
  closeDeleteDialog: () => void;
  /** For a tag of `spaceId`, the current space unless given. */
  openRenameTagDialog: (name: string, spaceId?: string | null) => void;
  closeRenameTagDialog: () => void;
  openDeleteTagDialog: (name: string, count: number, spaceId?: string | null) => void;
  closeDeleteTagDialog: () => void;
}

// The first crumb before the page has rebuilt it; the page replaces it as soon as it mounts.
export const INITIAL_BREADCRUMB: BreadcrumbItem[] = [{ id: null, title: '根目录' }];

export const initialBookmarkViewState = {
  viewMode: 'folder' as BookmarkViewMode,
  selectedTag: null,
  currentFolderId: null,
  breadcrumb: INITIAL_BREADCRUMB,
  isEditMode: false,
  selectedIds: [] as string[],
  addEditDialog: { open: false, mode: 'add', type: 'bookmark', editingBookmark: null, parentFolderId: null, spaceId: null } as AddEditDialogState,
  folderPickerDialog: { open: false, bookmarkIds: [] as string[], spaceId: null as string | null },
  deleteDialog: { open: false, bookmarks: [] as Bookmark[] },
  renameTagDialog: { open: false, tagName: '', spaceId: null as string | null },
  deleteTagDialog: { open: false, tagName: '', bookmarkCount: 0, spaceId: null as string | null },
};

const LEAVE_EDIT_MODE = { isEditMode: false, selectedIds: [] as string[] };

const currentSpace = () => useSpaceStore.getState().currentSpaceId;

/** What the bookmarks page shows and which of its dialogs are open; lives as long as the page script. */
export const useBookmarkViewStore = create<BookmarkViewState>()((set, get) => ({
  ...initialBookmarkViewState,

  // A selection belongs to the list it was made in: another context leaves edit mode.
  setViewMode: (viewMode) => set((s) => (s.viewMode === viewMode ? {} : { viewMode, ...LEAVE_EDIT_MODE })),
  setSelectedTag: (selectedTag) =>
    set((s) => (s.selectedTag === selectedTag ? {} : { selectedTag, ...LEAVE_EDIT_MODE })),
  setCurrentFolder: (currentFolderId) =>
    set((s) => (s.currentFolderId === currentFolderId ? {} : { currentFolderId, ...LEAVE_EDIT_MODE })),
  setBreadcrumb: (breadcrumb) => set({ breadcrumb }),
  enterEditMode: () => set({ isEditMode: true }),
  exitEditMode: () => set({ isEditMode: false, selectedIds: [] }),
  toggleSelect: (id) =>
    set((s) => ({
      selectedIds: s.selectedIds.includes(id) ? s.selectedIds.filter((x) => x !== id) : [...s.selectedIds, id],
    })),
  selectAll: (ids) => set({ selectedIds: [...ids] }),
  clearSelection: () => set({ selectedIds: [] }),
  isSelected: (id) => get().selectedIds.includes(id),

  openAddDialog: (type, parentFolderId) =>
    set({ addEditDialog: { open: true, mode: 'add', type, editingBookmark: null, parentFolderId, spaceId: currentSpace() } }),
  openEditDialog: (bookmark) =>
    set({
      addEditDialog: {
        open: true,
        mode: 'edit',
        type: bookmark.isFolder ? 'folder' : 'bookmark',
        editingBookmark: bookmark,
        parentFolderId: bookmark.parentId,
        spaceId: currentSpace(),
      },
    }),
  // Closing keeps the other members, so a dialog's closing animation still has its content.
  closeAddEditDialog: () => set((s) => ({ addEditDialog: { ...s.addEditDialog, open: false } })),
  openFolderPicker: (ids) => set({ folderPickerDialog: { open: true, bookmarkIds: [...ids], spaceId: currentSpace() } }),
  closeFolderPicker: () => set((s) => ({ folderPickerDialog: { ...s.folderPickerDialog, open: false } })),
  openDeleteDialog: (bookmarks) => set({ deleteDialog: { open: true, bookmarks: [...bookmarks] } }),
  closeDeleteDialog: () => set((s) => ({ deleteDialog: { ...s.deleteDialog, open: false } })),
  openRenameTagDialog: (tagName, spaceId = currentSpace()) => set({ renameTagDialog: { open: true, tagName, spaceId } }),
  closeRenameTagDialog: () => set((s) => ({ renameTagDialog: { ...s.renameTagDialog, open: false } })),
  openDeleteTagDialog: (tagName, bookmarkCount, spaceId = currentSpace()) =>
    set({ deleteTagDialog: { open: true, tagName, bookmarkCount, spaceId } }),
  closeDeleteTagDialog: () => set((s) => ({ deleteTagDialog: { ...s.deleteTagDialog, open: false } })),
}));

/**
 * A folder or tag of one space means nothing in another: a switch of space, on whichever page it is
 * made, starts the bookmarks page at the new space's top level. The page may not be on screen to see
 * the switch, so the store follows the space itself.
 */
useSpaceStore.subscribe((now, before) => {
  if (before.currentSpaceId === null || now.currentSpaceId === before.currentSpaceId) return;
  const view = useBookmarkViewStore.getState();
  if (view.viewMode === 'folder' || view.viewMode === 'tag') {
    view.setCurrentFolder(null);
    view.setSelectedTag(null);
    view.setViewMode('folder');
  }
  view.exitEditMode();
});
