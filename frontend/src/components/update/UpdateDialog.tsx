// The update check and its dialog come with the update work; the shell already mounts both.

export type UpdateCheckResult =
  | { status: 'latest' }
  | { status: 'skipped' }
  | { status: 'available'; version: string }
  | { status: 'error'; message: string };

/** False while the desktop app has no updater: the about page then shows no check button. */
export const updateCheckAvailable = false;

export function useUpdateCheck(): { checkForUpdate: (manual?: boolean) => Promise<UpdateCheckResult> } {
  return { checkForUpdate: async () => ({ status: 'skipped' }) };
}

export function UpdateDialog() {
  return null;
}
