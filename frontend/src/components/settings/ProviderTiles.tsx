import { Check } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../lib/utils';
import type { AiProviderId } from './aiPresets';

export function ProviderTiles({
  ids,
  selected,
  recommended,
  onSelect,
}: {
  ids: AiProviderId[];
  selected: AiProviderId;
  recommended: AiProviderId;
  onSelect: (id: AiProviderId) => void;
}) {
  const { t } = useTranslation('settings');
  return (
    <div role="radiogroup" aria-label={t('ai.provider.title')} className={cn('grid gap-2.5', ids.length === 5 ? 'grid-cols-5' : 'grid-cols-4')}>
      {ids.map((id) => {
        const isSelected = id === selected;
        const badge = id === recommended ? t('ai.provider.recommended') : id === 'ollama' ? t('ai.provider.local') : null;
        return (
          <button
            key={id}
            type="button"
            role="radio"
            aria-checked={isSelected}
            data-preset={id}
            onClick={() => onSelect(id)}
            className={cn(
              'relative flex min-h-[4.25rem] flex-col items-center justify-center gap-1 rounded-lg border px-2 py-3 text-sm transition-colors',
              isSelected
                ? 'border-blue-500 bg-blue-50 font-semibold text-blue-700 ring-1 ring-blue-500 dark:border-blue-400 dark:bg-blue-900/40 dark:text-blue-100 dark:ring-blue-400'
                : 'border-slate-200 font-medium text-slate-700 hover:border-slate-300 hover:bg-slate-50 dark:border-slate-600 dark:text-slate-200 dark:hover:border-slate-500 dark:hover:bg-slate-700/60',
            )}
          >
            {isSelected && (
              <span className="absolute right-1.5 top-1.5 flex h-4 w-4 items-center justify-center rounded-full bg-blue-600 text-white dark:bg-blue-500">
                <Check aria-hidden className="h-3 w-3" strokeWidth={3} />
              </span>
            )}
            <span className="max-w-full truncate">{t(`ai.provider.${id}`)}</span>
            {badge && (
              <span
                className={cn(
                  'rounded-full px-1.5 py-px text-[10px] font-medium leading-4',
                  id === recommended
                    ? 'bg-amber-100 text-amber-700 dark:bg-amber-900/50 dark:text-amber-300'
                    : 'bg-green-100 text-green-700 dark:bg-green-900/50 dark:text-green-300',
                )}
              >
                {badge}
              </span>
            )}
          </button>
        );
      })}
    </div>
  );
}
