import { Check } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { LanguageSetting } from '../../i18n';
import { cn } from '../../lib/utils';
import { useAppSettingsStore } from '../../stores/appSettings';

const CHOICES: { value: LanguageSetting; label: string }[] = [
  { value: 'system', label: 'language.system' },
  { value: 'zh', label: 'language.zh' },
  { value: 'en', label: 'language.en' },
];

export function LanguageSettingsPage() {
  const { t } = useTranslation('settings');
  const language = useAppSettingsStore((s) => s.language);
  const setLanguage = useAppSettingsStore((s) => s.setLanguage);

  return (
    <section className="p-6">
      <div className="max-w-xl rounded-lg border border-slate-200 bg-white p-6 dark:border-slate-700 dark:bg-slate-800">
        <h1 className="text-lg font-semibold text-slate-900 dark:text-slate-100">{t('language.title')}</h1>
        <p className="mt-4 text-sm text-slate-600 dark:text-slate-400">{t('language.label')}</p>
        <div className="mt-2 flex gap-2">
          {CHOICES.map(({ value, label }) => (
            <button
              key={value}
              type="button"
              data-language={value}
              aria-pressed={value === language}
              onClick={() => setLanguage(value)}
              className={cn(
                'flex flex-1 items-center justify-center gap-2 rounded-md border px-3 py-2 text-sm',
                value === language
                  ? 'border-blue-500 bg-blue-50 text-blue-700 dark:bg-blue-900/40 dark:text-blue-200'
                  : 'border-slate-200 text-slate-700 hover:bg-slate-50 dark:border-slate-600 dark:text-slate-200 dark:hover:bg-slate-700',
              )}
            >
              {value === language && <Check className="h-4 w-4" />}
              {t(label)}
            </button>
          ))}
        </div>
      </div>
    </section>
  );
}
