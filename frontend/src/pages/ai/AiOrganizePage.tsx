import { AlertCircle } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { BackToAiButton } from '../../components/ai/BackToAiButton';
import { BookmarkPicker } from '../../components/ai/organize/BookmarkPicker';
import { OrganizeDone } from '../../components/ai/organize/OrganizeDone';
import { OrganizePreview } from '../../components/ai/organize/OrganizePreview';
import { OrganizeProgressView } from '../../components/ai/organize/OrganizeProgressView';
import { OrganizeSpaceNote } from '../../components/ai/organize/OrganizeSpaceNote';
import { OrganizeStepIndicator } from '../../components/ai/organize/OrganizeStepIndicator';
import { useOrganize } from '../../components/ai/organize/useOrganize';
import { Card, PageHeader } from '../../components/ui';

export function AiOrganizePage() {
  const { t } = useTranslation(['ai', 'common']);
  const navigate = useNavigate();
  const o = useOrganize();

  return (
    <div className="mx-auto w-full max-w-5xl p-6">
      <BackToAiButton />
      <PageHeader title={t('organize.title')} />
      <OrganizeStepIndicator step={o.step} />

      {o.error && (
        <div
          role="alert"
          data-testid="organize-error"
          className="mb-4 flex items-start gap-2 rounded-lg border border-red-200 bg-red-50 px-4 py-3 text-sm text-red-800 dark:border-red-800/60 dark:bg-red-900/20 dark:text-red-200"
        >
          <AlertCircle aria-hidden className="mt-0.5 h-4 w-4 shrink-0" />
          <span className="min-w-0 break-words">{o.error}</span>
        </div>
      )}

      {o.elsewhere && o.step !== 'select' && (
        <OrganizeSpaceNote step={o.step} name={o.elsewhere.name} current={o.elsewhere.current} />
      )}

      <Card>
        {/* Kept while hidden: back from a run, the ticks, open folders and scroll stay as they were. */}
        <div hidden={o.step !== 'select'}>
          <BookmarkPicker
            outline={o.outline}
            outlineVersion={o.outlineVersion}
            selection={o.selection}
            selecting={o.selecting}
            onToggle={o.toggle}
            onSelectAll={o.selectAll}
            onClearAll={o.clearAll}
            onNeedChildren={o.loadChildren}
            onStart={o.start}
          />
        </div>
        {o.step === 'analyzing' && (
          <OrganizeProgressView
            count={o.analyzedCount}
            isTwoPhaseMode={o.isTwoPhaseMode}
            progress={o.twoPhaseProgress}
            onCancel={o.cancel}
          />
        )}
        {o.step === 'preview' && (
          <OrganizePreview
            spaceId={o.runSpace}
            outline={o.outline}
            outlineVersion={o.outlineVersion}
            onNeedEverything={o.loadSubtree}
            selectedIds={o.selectedIds}
            singleResult={o.singleResult}
            twoPhaseResult={o.twoPhaseResult}
            applying={o.applying}
            spaceGone={o.spaceGone}
            onReselect={o.reselect}
            onReanalyze={o.reanalyze}
            onApply={o.apply}
          />
        )}
        {o.step === 'done' && (
          <OrganizeDone
            result={o.applyResult}
            onContinue={o.continueOrganizing}
            onViewBookmarks={() => {
              o.showRunSpace();
              void navigate('/');
            }}
          />
        )}
      </Card>
    </div>
  );
}
