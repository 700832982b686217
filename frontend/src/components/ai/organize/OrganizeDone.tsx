import { CheckCircle2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { OrganizeApplyResult } from '../../../lib/desktop/organize';
import { Button } from '../../ui';

/** What the apply did, and where to go next. */
export function OrganizeDone({
  result,
  onContinue,
  onViewBookmarks,
}: {
  result: OrganizeApplyResult | null;
  onContinue: () => void;
  onViewBookmarks: () => void;
}) {
  const { t } = useTranslation('ai');
  return (
    <div data-testid="organize-done" className="flex flex-col items-center gap-3 px-4 py-12 text-center">
      <span className="flex h-14 w-14 items-center justify-center rounded-full bg-green-50 dark:bg-green-900/30">
        <CheckCircle2 aria-hidden className="h-8 w-8 text-green-500" />
      </span>
      <h2 className="text-lg font-semibold text-slate-900 dark:text-slate-100">{t('organize.done.title')}</h2>
      <p data-testid="done-summary" className="text-sm text-slate-600 dark:text-slate-300">
        {t('organize.done.summary', { folders: result?.foldersCreated ?? 0, bookmarks: result?.bookmarksMoved ?? 0 })}
      </p>
      <div className="mt-3 flex flex-wrap justify-center gap-2">
        <Button onClick={onContinue}>{t('organize.done.continueOrganize')}</Button>
        <Button variant="primary" onClick={onViewBookmarks}>
          {t('organize.done.viewBookmarks')}
        </Button>
      </div>
    </div>
  );
}
