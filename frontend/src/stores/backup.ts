import { create } from 'zustand';
import * as desktop from '../lib/desktop/backup';
import type { BackupConfig, BackupInfo, PendingRestore } from '../lib/desktop/backup';

export interface BackupState {
  config: BackupConfig | null;
  isLoadingConfig: boolean;
  backups: BackupInfo[];
  isLoadingBackups: boolean;
  isBackingUp: boolean;
  isRestoring: boolean;
  /** The restore waiting for the next start, shown until it happens or is withdrawn. */
  pendingRestore: PendingRestore | null;
  loadConfig: () => Promise<void>;
  /**
   * Saves the loaded record with these changes; a failure is passed on and nothing shown changes.
   * A new folder brings its own history.
   */
  updateConfig: (changes: Partial<BackupConfig>) => Promise<void>;
  loadBackups: () => Promise<void>;
  setBackingUp: (busy: boolean) => void;
  setRestoring: (busy: boolean) => void;
  loadPendingRestore: () => Promise<void>;
  /** Withdraws the waiting restore; a failure is passed on and the restore stays shown. */
  cancelPendingRestore: () => Promise<void>;
}

// Only the answer to the latest history request is shown: a slow answer for the previous folder
// must not replace the new folder's list.
let backupsRequest = 0;

/** The backup page's settings and history; not persisted. */
export const useBackupStore = create<BackupState>()((set, get) => ({
  config: null,
  isLoadingConfig: false,
  backups: [],
  isLoadingBackups: false,
  isBackingUp: false,
  isRestoring: false,
  pendingRestore: null,
  loadConfig: async () => {
    set({ isLoadingConfig: true });
    try {
      set({ config: await desktop.getBackupConfig() });
    } catch (err) {
      console.error('Failed to load backup config:', err);
    } finally {
      set({ isLoadingConfig: false });
    }
  },
  updateConfig: async (changes) => {
    const { config } = get();
    if (!config) return;
    const next = { ...config, ...changes };
    try {
      await desktop.setBackupConfig(next);
      set({ config: next });
    } catch (err) {
      console.error('Failed to update backup config:', err);
      throw err;
    }
    if (next.backupDir !== config.backupDir) {
      // The old folder's files are not this folder's: not listed even while the new list loads.
      set({ backups: [] });
      void get().loadBackups();
    }
  },
  loadBackups: async () => {
    const request = ++backupsRequest;
    set({ isLoadingBackups: true });
    try {
      const backups = await desktop.listAllBackups();
      if (request === backupsRequest) set({ backups });
    } catch (err) {
      console.error('Failed to load backups:', err);
    } finally {
      if (request === backupsRequest) set({ isLoadingBackups: false });
    }
  },
  setBackingUp: (isBackingUp) => set({ isBackingUp }),
  setRestoring: (isRestoring) => set({ isRestoring }),
  loadPendingRestore: async () => {
    try {
      set({ pendingRestore: await desktop.getPendingRestore() });
    } catch (err) {
      console.error('Failed to read the scheduled restore:', err);
    }
  },
  cancelPendingRestore: async () => {
    try {
      await desktop.cancelPendingRestore();
      set({ pendingRestore: null });
    } catch (err) {
      console.error('Failed to cancel the scheduled restore:', err);
      void get().loadPendingRestore();
      throw err;
    }
  },
}));
