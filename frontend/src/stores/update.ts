import { create } from 'zustand';
import type { InstallBlocker, UpdateOffer } from '../lib/desktop/updater';

export type UpdateStatus = 'idle' | 'checking' | 'available' | 'downloading' | 'installing' | 'error';

export interface UpdateInfo {
  version: string;
  notes: string;
  currentVersion: string;
  /** Set when this copy cannot install the update itself. */
  installBlocker: InstallBlocker | null;
}

export interface UpdateProgress {
  /** Bytes so far. */
  downloaded: number;
  /** Bytes in all, or null while unknown. */
  total: number | null;
  /** 0 to 100, whole. */
  percent: number;
}

interface UpdateFields {
  updateInfo: UpdateInfo | null;
  showUpdateModal: boolean;
  status: UpdateStatus;
  progress: UpdateProgress;
  errorMessage: string | null;
  /** What the download acts on. */
  updateHandle: UpdateOffer | null;
}

export interface UpdateState extends UpdateFields {
  setUpdateInfo: (info: UpdateInfo | null) => void;
  setShowUpdateModal: (show: boolean) => void;
  setStatus: (status: UpdateStatus) => void;
  setProgress: (progress: UpdateProgress) => void;
  setErrorMessage: (message: string | null) => void;
  setUpdateHandle: (handle: UpdateOffer | null) => void;
  reset: () => void;
}

const defaults: UpdateFields = {
  updateInfo: null,
  showUpdateModal: false,
  status: 'idle',
  progress: { downloaded: 0, total: null, percent: 0 },
  errorMessage: null,
  updateHandle: null,
};

/** The update on offer and the state of its download; not persisted. */
export const useUpdateStore = create<UpdateState>()((set) => ({
  ...defaults,
  setUpdateInfo: (updateInfo) => set({ updateInfo }),
  setShowUpdateModal: (showUpdateModal) => set({ showUpdateModal }),
  setStatus: (status) => set({ status }),
  setProgress: (progress) => set({ progress }),
  setErrorMessage: (errorMessage) => set({ errorMessage }),
  setUpdateHandle: (updateHandle) => set({ updateHandle }),
  reset: () => set({ ...defaults }),
}));
