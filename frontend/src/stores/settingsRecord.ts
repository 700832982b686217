// The settings store's record in local storage, readable before the store (and all it pulls in)
// has loaded.
export const SETTINGS_STORAGE_KEY = 'quorvelline-settings';
// A record of another version is dropped by the store, so it says nothing about the first run.
export const SETTINGS_VERSION = 0;

/** Whether the stored settings say the first run is done, as the settings store will read them. */
export function storedOnboardingDone(): boolean {
  try {
    const record = JSON.parse(window.localStorage.getItem(SETTINGS_STORAGE_KEY) ?? 'null');
    return record?.version === SETTINGS_VERSION && record?.state?.hasCompletedOnboarding === true;
  } catch {
    // No storage, or a record that is not JSON: the store starts from its defaults.
    return false;
  }
}
