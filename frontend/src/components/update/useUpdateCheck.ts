import { useEffect, useState } from 'react';
import { isWindowsPlatform } from '../../lib/desktop/platform';
import { useUpdateStore } from '../../stores/update';
import {
  cancelDownload,
  checkForUpdate,
  closeModal,
  remindLater,
  retry,
  skipVersion,
  startDownloadAndInstall,
  type UpdateCheckResult,
} from './updateCheck';

export type { UpdateCheckResult } from './updateCheck';

export const AUTO_CHECK_DELAY_MS = 2000;

function useIsWindows(): boolean {
  const [windows, setWindows] = useState(false);
  useEffect(() => {
    let live = true;
    void isWindowsPlatform().then((w) => live && setWindows(w));
    return () => {
      live = false;
    };
  }, []);
  return windows;
}

/** The update on offer, the state of its download and what the user can do about it. */
export function useUpdateCheck() {
  const updateInfo = useUpdateStore((s) => s.updateInfo);
  const showUpdateModal = useUpdateStore((s) => s.showUpdateModal);
  const status = useUpdateStore((s) => s.status);
  const progress = useUpdateStore((s) => s.progress);
  const errorMessage = useUpdateStore((s) => s.errorMessage);
  const reset = useUpdateStore((s) => s.reset);
  const isWindows = useIsWindows();
  return {
    updateInfo,
    showUpdateModal,
    status,
    progress,
    errorMessage,
    isWindows,
    checkForUpdate: (manual = false): Promise<UpdateCheckResult> => checkForUpdate(manual),
    startDownloadAndInstall,
    cancelDownload,
    skipVersion,
    remindLater,
    closeModal,
    retry,
    reset,
  };
}

// Once per page load, also when strict mode mounts the shell twice.
let autoCheckDone = false;

/** The shell's hook: one automatic check 2 s after it has mounted, dropped if it unmounts first. */
export function useAutoUpdateCheck(): void {
  useEffect(() => {
    if (autoCheckDone) return;
    const timer = window.setTimeout(() => {
      autoCheckDone = true;
      void checkForUpdate(false);
    }, AUTO_CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);
}
