import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { resolveLanguage } from '../i18n';
import { useAppSettingsStore } from '../stores/appSettings';

/** Keeps the translation language in step with the settings store; mounted once by the shell. */
export function useLanguageSync() {
  const setting = useAppSettingsStore((s) => s.language);
  const changeLanguage = useAppSettingsStore((s) => s.setLanguage);
  const { i18n } = useTranslation();
  const current = i18n.language ?? '';

  useEffect(() => {
    const wanted = resolveLanguage(setting);
    if (current !== wanted) void i18n.changeLanguage(wanted);
  }, [setting, current, i18n]);

  return {
    language: current,
    isChinese: current.startsWith('zh'),
    isEnglish: current.startsWith('en'),
    changeLanguage,
  };
}
