import { Check } from 'lucide-react';
import { Fragment } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../../lib/utils';
import type { OrganizeStep } from './organizeModel';

const STEPS = ['select', 'analyzing', 'preview'] as const;

/** Select, analyse, preview; all three count as complete once the proposal is applied. */
export function OrganizeStepIndicator({ step }: { step: OrganizeStep }) {
  const { t } = useTranslation('ai');
  const position = step === 'done' ? STEPS.length : STEPS.indexOf(step);
  return (
    <ol data-testid="organize-steps" className="mb-5 flex items-center gap-3">
      {STEPS.map((name, i) => {
        const complete = step === 'done' || i < position;
        const current = i === position;
        return (
          <Fragment key={name}>
            <li
              data-step={name}
              data-state={complete ? 'complete' : current ? 'current' : 'upcoming'}
              aria-current={current ? 'step' : undefined}
              className="flex shrink-0 items-center gap-2"
            >
              <span
                className={cn(
                  'flex h-7 w-7 items-center justify-center rounded-full text-xs font-semibold transition-colors',
                  complete || current
                    ? 'bg-blue-600 text-white dark:bg-blue-500'
                    : 'border border-slate-300 bg-white text-slate-500 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-400',
                )}
              >
                {complete ? <Check aria-hidden className="h-4 w-4" strokeWidth={3} /> : i + 1}
              </span>
              <span
                className={cn(
                  'text-sm',
                  complete || current ? 'font-medium text-slate-900 dark:text-slate-100' : 'text-slate-500 dark:text-slate-400',
                )}
              >
                {t(`organize.steps.${name}`)}
              </span>
            </li>
            {i < STEPS.length - 1 && (
              <li
                aria-hidden
                className={cn(
                  'h-0.5 min-w-6 flex-1 rounded-full',
                  complete ? 'bg-blue-600 dark:bg-blue-500' : 'bg-slate-200 dark:bg-slate-700',
                )}
              />
            )}
          </Fragment>
        );
      })}
    </ol>
  );
}
