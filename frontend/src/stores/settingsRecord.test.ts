import { afterEach, describe, expect, it } from 'vitest';
import { useAppSettingsStore } from './appSettings';
import { SETTINGS_STORAGE_KEY, storedOnboardingDone } from './settingsRecord';

afterEach(() => localStorage.clear());

describe('storedOnboardingDone', () => {
  it.each([
    ['nothing stored', null, false],
    ['the first run done', { state: { hasCompletedOnboarding: true }, version: 0 }, true],
    ['the first run not done', { state: { hasCompletedOnboarding: false }, version: 0 }, false],
    ['a record of another version, which the store drops', { state: { hasCompletedOnboarding: true }, version: 1 }, false],
    ['a record that is no JSON', 'not json', false],
  ])('%s', (_, record, done) => {
    if (record !== null) localStorage.setItem(SETTINGS_STORAGE_KEY, typeof record === 'string' ? record : JSON.stringify(record));
    expect(storedOnboardingDone()).toBe(done);
  });

  it('reads what the settings store writes', () => {
    useAppSettingsStore.getState().setOnboardingCompleted(true);
    expect(storedOnboardingDone()).toBe(true);
    useAppSettingsStore.getState().setOnboardingCompleted(false);
    expect(storedOnboardingDone()).toBe(false);
  });
});
