import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { safeLocalStorage } from '../lib/safe-storage';
import type { Space } from '../types/models';

export const SPACE_STORAGE_KEY = 'quorvelline-space';

export interface SpaceState {
  currentSpaceId: string | null;
  spaces: Space[];
  manageDialogOpen: boolean;
  editDialogOpen: boolean;
  editingSpace: Space | null;
  deleteDialogOpen: boolean;
  deletingSpace: Space | null;
  setCurrentSpaceId: (id: string | null) => void;
  setSpaces: (spaces: Space[]) => void;
  addSpace: (space: Space) => void;
  updateSpaceInList: (id: string, changes: Partial<Space>) => void;
  removeSpaceFromList: (id: string) => void;
  reorderSpacesInList: (spaces: Space[]) => void;
  setManageDialogOpen: (open: boolean) => void;
  openEditDialog: (space?: Space) => void;
  closeEditDialog: () => void;
  openDeleteDialog: (space: Space) => void;
  closeDeleteDialog: () => void;
}

/** The space to fall back on: the default one, else the first, else none. */
export function fallbackSpaceId(spaces: Space[]): string | null {
  return (spaces.find((s) => s.isDefault) ?? spaces[0])?.id ?? null;
}

export const useSpaceStore = create<SpaceState>()(
  persist(
    (set) => ({
      currentSpaceId: null,
      spaces: [],
      manageDialogOpen: false,
      editDialogOpen: false,
      editingSpace: null,
      deleteDialogOpen: false,
      deletingSpace: null,
      setCurrentSpaceId: (currentSpaceId) => set({ currentSpaceId }),
      setSpaces: (spaces) =>
        set((s) => {
          const known = s.currentSpaceId !== null && spaces.some((sp) => sp.id === s.currentSpaceId);
          return known ? { spaces } : { spaces, currentSpaceId: fallbackSpaceId(spaces) };
        }),
      addSpace: (space) => set((s) => ({ spaces: [...s.spaces, space] })),
      updateSpaceInList: (id, changes) =>
        set((s) => ({ spaces: s.spaces.map((sp) => (sp.id === id ? { ...sp, ...changes } : sp)) })),
      removeSpaceFromList: (id) =>
        set((s) => {
          const spaces = s.spaces.filter((sp) => sp.id !== id);
          return s.currentSpaceId === id ? { spaces, currentSpaceId: fallbackSpaceId(spaces) } : { spaces };
        }),
      reorderSpacesInList: (spaces) => set({ spaces }),
      setManageDialogOpen: (manageDialogOpen) => set({ manageDialogOpen }),
      openEditDialog: (space) => set({ editDialogOpen: true, editingSpace: space ?? null }),
      closeEditDialog: () => set({ editDialogOpen: false, editingSpace: null }),
      openDeleteDialog: (space) => set({ deleteDialogOpen: true, deletingSpace: space }),
      closeDeleteDialog: () => set({ deleteDialogOpen: false, deletingSpace: null }),
    }),
    {
      name: SPACE_STORAGE_KEY,
      version: 0,
      storage: createJSONStorage(() => safeLocalStorage),
      partialize: (s) => ({ currentSpaceId: s.currentSpaceId }),
      migrate: () => ({ currentSpaceId: null }),
    },
  ),
);

export function selectCurrentSpace(s: Pick<SpaceState, 'spaces' | 'currentSpaceId'>): Space | null {
  return s.spaces.find((sp) => sp.id === s.currentSpaceId) ?? null;
}
