import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { safeLocalStorage } from '../lib/safe-storage';
import { AnalyticsEvent, trackEvent } from '../lib/analytics';
import i18n, { type LanguageSetting, resolveLanguage } from '../i18n';
import { SETTINGS_STORAGE_KEY, SETTINGS_VERSION } from './settingsRecord';

export type Theme = 'light' | 'dark' | 'system';
export type ViewMode = 'list' | 'grid' | 'compact' | 'detail';
export type DisplayContext = 'folder' | 'favorites' | 'tag' | 'recently-added';

interface PersistedSettings {
  theme: Theme;
  sidebarCollapsed: boolean;
  // A stored object replaces the default whole, so a context may be missing: readers treat that as "list".
  displayModePreferences: Partial<Record<DisplayContext, ViewMode>>;
  language: LanguageSetting;
  hasCompletedOnboarding: boolean;
}

export interface AppSettingsState extends PersistedSettings {
  bookmarkRefreshTrigger: number;
  setTheme: (theme: Theme) => void;
  toggleSidebar: () => void;
  setDisplayMode: (context: DisplayContext, mode: ViewMode) => void;
  setLanguage: (language: LanguageSetting) => void;
  setOnboardingCompleted: (completed: boolean) => void;
  triggerBookmarkRefresh: () => void;
}

export function defaultSettings(): PersistedSettings {
  return {
    theme: 'system',
    sidebarCollapsed: false,
    displayModePreferences: { folder: 'list', favorites: 'list', tag: 'list', 'recently-added': 'list' },
    language: 'system',
    hasCompletedOnboarding: false,
  };
}

export const useAppSettingsStore = create<AppSettingsState>()(
  persist(
    (set) => ({
      ...defaultSettings(),
      bookmarkRefreshTrigger: 0,
      setTheme: (theme) => {
        set({ theme });
        trackEvent(AnalyticsEvent.THEME_CHANGED, { theme });
      },
      toggleSidebar: () => set((s) => ({ sidebarCollapsed: !s.sidebarCollapsed })),
      setDisplayMode: (context, mode) => {
        set((s) => ({ displayModePreferences: { ...s.displayModePreferences, [context]: mode } }));
        trackEvent(AnalyticsEvent.VIEW_CHANGED, { view: mode });
      },
      setLanguage: (language) => {
        set({ language });
        trackEvent(AnalyticsEvent.LANGUAGE_CHANGED, { language });
        void i18n.changeLanguage(resolveLanguage(language));
      },
      setOnboardingCompleted: (hasCompletedOnboarding) => set({ hasCompletedOnboarding }),
      triggerBookmarkRefresh: () => set((s) => ({ bookmarkRefreshTrigger: s.bookmarkRefreshTrigger + 1 })),
    }),
    {
      name: SETTINGS_STORAGE_KEY,
      version: SETTINGS_VERSION,
      storage: createJSONStorage(() => safeLocalStorage),
      partialize: (s): PersistedSettings => ({
        theme: s.theme,
        sidebarCollapsed: s.sidebarCollapsed,
        displayModePreferences: s.displayModePreferences,
        language: s.language,
        hasCompletedOnboarding: s.hasCompletedOnboarding,
      }),
      // Version 0 is the only one: a record of any other version is dropped, not converted.
      migrate: () => defaultSettings(),
    },
  ),
);
