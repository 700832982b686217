import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../lib/utils';
import type { AiLanguage } from '../../types/models';
import { Switch } from '../ui';

/** One setting: its label and description on the left, its control on the right or below. */
export function SettingRow({
  label,
  description,
  children,
  stacked = false,
}: {
  label: string;
  description: string;
  children: ReactNode;
  stacked?: boolean;
}) {
  return (
    <div className={cn('py-4 first:pt-0 last:pb-0', stacked ? 'space-y-3' : 'flex items-center justify-between gap-6')}>
      <div className="min-w-0">
        <p className="text-sm font-medium text-slate-800 dark:text-slate-100">{label}</p>
        <p className="mt-0.5 text-sm text-slate-500 dark:text-slate-400">{description}</p>
      </div>
      {children}
    </div>
  );
}

export function SwitchSetting({
  label,
  description,
  checked,
  onChange,
  disabled,
  name,
}: {
  label: string;
  description: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
  name: string;
}) {
  return (
    <SettingRow label={label} description={description}>
      <span data-setting={name} className="flex">
        <Switch checked={checked} onCheckedChange={onChange} disabled={disabled} label={label} />
      </span>
    </SettingRow>
  );
}

/** A row of buttons of which the current value is highlighted. */
export function ChoiceButtons<T extends string | number>({
  options,
  value,
  onChange,
  name,
}: {
  options: { value: T; label: string }[];
  value: T;
  onChange: (value: T) => void;
  name: string;
}) {
  return (
    <div role="radiogroup" data-setting={name} className="flex flex-wrap gap-2">
      {options.map((option) => {
        const selected = option.value === value;
        return (
          <button
            key={String(option.value)}
            type="button"
            role="radio"
            aria-checked={selected}
            data-value={option.value}
            onClick={() => onChange(option.value)}
            className={cn(
              'min-w-[6rem] rounded-lg border px-3 py-1.5 text-sm transition-colors',
              selected
                ? 'border-blue-500 bg-blue-50 font-medium text-blue-700 dark:border-blue-400 dark:bg-blue-900/40 dark:text-blue-200'
                : 'border-slate-200 text-slate-700 hover:bg-slate-50 dark:border-slate-600 dark:text-slate-200 dark:hover:bg-slate-700',
            )}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}

const LANGUAGES: AiLanguage[] = ['system', 'chinese', 'english'];

/** The language choice of a feature page; its labels live under `<prefix>.languageOptions`. */
export function LanguageSetting({
  prefix,
  value,
  onChange,
}: {
  prefix: string;
  value: AiLanguage;
  onChange: (value: AiLanguage) => void;
}) {
  const { t } = useTranslation('ai');
  return (
    <SettingRow label={t(`${prefix}.language`)} description={t(`${prefix}.languageDescription`)} stacked>
      <ChoiceButtons
        name="language"
        value={value}
        onChange={onChange}
        options={LANGUAGES.map((lang) => ({ value: lang, label: t(`${prefix}.languageOptions.${lang}`) }))}
      />
    </SettingRow>
  );
}
