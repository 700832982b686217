import i18n from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';
import { NAMESPACES, resources } from './resources';

export const LANGUAGE_STORAGE_KEY = 'quorvelline-language';

export type LanguageSetting = 'system' | 'zh' | 'en';
export type UiLanguage = 'zh' | 'en';

/** The language a setting stands for; "system" follows the browser's language tag. */
export function resolveLanguage(setting: LanguageSetting): UiLanguage {
  if (setting !== 'system') return setting;
  const tag = typeof navigator === 'undefined' ? '' : (navigator.language ?? '');
  return tag.toLowerCase().startsWith('zh') ? 'zh' : 'en';
}

void i18n
  .use(LanguageDetector)
  .use(initReactI18next)
  .init({
    resources,
    ns: [...NAMESPACES],
    defaultNS: 'common',
    fallbackLng: 'zh',
    // Tables are in the bundle: nothing to wait for, so the first render already has its texts.
    initAsync: false,
    interpolation: { escapeValue: false },
    react: { useSuspense: false },
    detection: {
      order: ['localStorage', 'navigator'],
      lookupLocalStorage: LANGUAGE_STORAGE_KEY,
      caches: ['localStorage'],
    },
  });

export default i18n;
