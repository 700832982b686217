import { Bot } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { TwoPhaseProgress } from '../../../lib/desktop/organize';
import { Button, Spinner } from '../../ui';
import { estimateOrganizeTime, progressPercent } from './organizeModel';

/** While the AI service works: what it is doing, how far a two-phase run is, and Cancel. */
export function OrganizeProgressView({
  count,
  isTwoPhaseMode,
  progress,
  onCancel,
}: {
  count: number;
  isTwoPhaseMode: boolean;
  progress: TwoPhaseProgress | null;
  onCancel: () => void;
}) {
  const { t } = useTranslation(['ai', 'common']);
  const estimate = estimateOrganizeTime(count);
  const time = t(`estimatedTime.${estimate.key}`, { min: estimate.min, max: estimate.max });
  const percent = progress?.phase === 'assigning_bookmarks' ? progressPercent(progress) : null;

  return (
    <div data-testid="organize-progress" className="flex flex-col items-center gap-4 px-4 py-12 text-center">
      <div className="relative flex h-16 w-16 items-center justify-center">
        <Spinner className="absolute inset-0 h-16 w-16 text-blue-200 dark:text-blue-900" />
        <span className="flex h-11 w-11 items-center justify-center rounded-full bg-blue-50 text-blue-600 dark:bg-blue-900/40 dark:text-blue-300">
          <Bot aria-hidden className="h-6 w-6" />
        </span>
      </div>
      <h2 className="text-lg font-semibold text-slate-900 dark:text-slate-100">{t('organize.analyzing.title')}</h2>

      <p data-testid="progress-text" className="text-sm text-slate-600 dark:text-slate-300">
        {!isTwoPhaseMode || !progress
          ? t('organize.analyzing.progress', { count })
          : progress.phase === 'generating_structure'
            ? t('organize.twoPhase.generatingStructure')
            : t('organize.twoPhase.assigningBookmarks')}
      </p>

      {isTwoPhaseMode && percent !== null && (
        <div className="flex w-full max-w-sm items-center gap-3">
          <div
            role="progressbar"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
            className="h-2 flex-1 overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700"
          >
            <div className="h-full rounded-full bg-blue-600 dark:bg-blue-500" style={{ width: `${percent}%` }} />
          </div>
          <span data-testid="progress-percent" className="w-10 text-right text-sm tabular-nums text-slate-600 dark:text-slate-300">
            {percent}%
          </span>
        </div>
      )}

      <p data-testid="estimated-time" className="text-xs text-slate-500 dark:text-slate-400">
        {t('organize.analyzing.estimatedTime', { time })}
      </p>
      <Button className="mt-2" onClick={onCancel}>
        {t('common:actions.cancel')}
      </Button>
    </div>
  );
}
