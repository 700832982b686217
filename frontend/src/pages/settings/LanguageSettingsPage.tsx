import { Check, Languages } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { IconTitle, SettingsPage } from '../../components/settings/SettingsPage';
import { Card } from '../../components/ui';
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
    <SettingsPage>
      <Card title={<IconTitle icon={Languages}>{t('language.title')}</IconTitle>}>
        <p className="text-sm font-medium text-slate-700 dark:text-slate-200">{t('language.label')}</p>
        <div className="mt-3 grid grid-cols-3 gap-3">
          {CHOICES.map(({ value, label }) => (
            <button
              key={value}
              type="button"
              data-language={value}
              aria-pressed={value === language}
              onClick={() => setLanguage(value)}
              className={cn(
                'flex items-center justify-center gap-2 rounded-lg border px-3 py-2.5 text-sm transition-colors',
                value === language
                  ? 'border-blue-500 bg-blue-50 font-medium text-blue-700 dark:border-blue-400 dark:bg-blue-900/40 dark:text-blue-200'
                  : 'border-slate-200 text-slate-700 hover:bg-slate-50 dark:border-slate-600 dark:text-slate-200 dark:hover:bg-slate-700',
              )}
            >
              {value === language && <Check aria-hidden className="h-4 w-4" />}
              {t(label)}
            </button>
          ))}
        </div>
      </Card>
    </SettingsPage>
  );
}
