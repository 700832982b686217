import { create } from 'zustand';
import { AnalyticsEvent, trackEvent } from '../lib/analytics';
import { isSpaceGone } from '../lib/api/client';
import { errorMessage } from '../lib/desktop';
import * as desktop from '../lib/desktop/transfer';
import type { ImportProgress, ImportResult, ImportSource } from '../lib/desktop/transfer';
import { type LeftSpace, leaveGoneSpace } from '../components/spaces/goneSpace';
import { useAppSettingsStore } from './appSettings';
import { useSpaceStore } from './space';

/**
 * How an import ended: the space it was sent to (as named when it started), and for a failed one
 * whether it found that space gone (deleted elsewhere).
 */
export type ImportOutcome = ImportResult & { into?: { id: string; name: string }; goneSpace?: LeftSpace };

export interface ImportState {
  filePath: string | null;
  spaceId: string;
  /** Whether the user chose `spaceId`; until then the page keeps it at the current space. */
  spacePicked: boolean;
  source: ImportSource;
  importing: boolean;
  progress: ImportProgress | null;
  result: ImportOutcome | null;
  /** A newly chosen file clears the last result. */
  chooseFile: (path: string) => void;
  /** The user's choice of the space to import into. */
  setSpaceId: (id: string) => void;
  /** The current space as the target, while the user has chosen none. */
  followSpace: (id: string) => void;
  setSource: (source: ImportSource) => void;
  /** Imports the chosen file into the chosen space; does nothing while an import runs. */
  startImport: () => Promise<void>;
}

/**
 * The import page's form, its running import and the last result. Kept outside the page, so that
 * leaving the page during an import and coming back shows the import still running, with its
 * progress, or how it ended. Not persisted.
 */
export const useImportStore = create<ImportState>()((set, get) => ({
  filePath: null,
  spaceId: '',
  spacePicked: false,
  source: 'auto',
  importing: false,
  progress: null,
  result: null,
  chooseFile: (filePath) => set({ filePath, result: null }),
  setSpaceId: (spaceId) => set({ spaceId, spacePicked: true }),
  followSpace: (spaceId) => set({ spaceId }),
  setSource: (source) => set({ source }),
  startImport: async () => {
    const { filePath, spaceId, source, importing } = get();
    if (!filePath || !spaceId || importing) return;
    set({ importing: true, progress: null, result: null });
    // The done notice names the space the file went to, whatever is chosen or renamed meanwhile.
    const target = useSpaceStore.getState().spaces.find((s) => s.id === spaceId);
    const into = target ? { id: target.id, name: target.name } : undefined;
    // The progress is followed for as long as the import runs, whether the page is open or not.
    let stop: (() => void) | undefined;
    try {
      stop = await desktop.onImportProgress((progress) => set({ progress }));
    } catch (err) {
      console.error('Failed to listen for desktop events:', err);
    }
    try {
      const answer = await desktop.importBookmarksFromFile(filePath, { source, targetFolderId: null }, spaceId);
      set({ result: { ...answer, into } });
      if (answer.success) trackEvent(AnalyticsEvent.BOOKMARK_IMPORTED, { count: answer.bookmarksCount, source });
    } catch (err) {
      // The space chosen went: the page leaves it and says so in its own words; no other space takes
      // its place until the user chooses one.
      const goneSpace = isSpaceGone(err) ? leaveGoneSpace(spaceId) : undefined;
      set({
        result: { success: false, bookmarksCount: 0, foldersCount: 0, skippedCount: 0, error: errorMessage(err), durationMs: 0, into, goneSpace },
      });
    } finally {
      stop?.();
      set({ importing: false, progress: null });
      // The views and the shared folder list read again what the import may have added.
      useAppSettingsStore.getState().triggerBookmarkRefresh();
    }
  },
}));
