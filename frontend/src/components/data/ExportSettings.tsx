import { Check, Download, FileText, FolderTree } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { isSpaceGone } from '../../lib/api/client';
import { errorMessage } from '../../lib/desktop';
import { type ExportPreview, type ExportResult, exportBookmarks, getExportPreview } from '../../lib/desktop/transfer';
import { cn } from '../../lib/utils';
import { useSpaceStore } from '../../stores/space';
import { FailureNote } from '../common/FailureNote';
import { spaceGoneWords } from '../dialogs/goneWrites';
import { type LeftSpace, leaveGoneSpace } from '../spaces/goneSpace';
import { IconTitle } from '../settings/SettingsPage';
import { Button, Card, Spinner } from '../ui';
import { spaceLabel } from './format';
import { ResultBox } from './parts';
import { useChosenSpace } from './useChosenSpace';

/** One space written as a bookmark file that browsers can import. */
export function ExportSettings() {
  const { t } = useTranslation('settings');
  const spaces = useSpaceStore((s) => s.spaces);
  const [spaceId, setSpaceId] = useState<string | null>(null);
  const [picked, setPicked] = useState(false);
  const [preview, setPreview] = useState<ExportPreview | null>(null);
  const [previewLoading, setPreviewLoading] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [result, setResult] = useState<ExportResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The space of the last export was gone (deleted elsewhere); said until the next export or choice.
  const [gone, setGone] = useState<LeftSpace | null>(null);
  // Only the answer for the space chosen last may fill the preview.
  const previewFor = useRef<string | null>(null);

  const { space, left } = useChosenSpace(spaceId, { picked, held: exporting }, setSpaceId);

  useEffect(() => {
    previewFor.current = spaceId;
    if (!spaceId) return;
    setPreviewLoading(true);
    setPreview(null);
    getExportPreview(spaceId)
      .then(
        (answer) => {
          if (previewFor.current !== spaceId) return;
          setPreview(answer);
          setError(null);
        },
        (err: unknown) => {
          if (previewFor.current !== spaceId) return;
          console.error('Failed to load preview:', err);
          setError(errorMessage(err));
        },
      )
      .finally(() => {
        if (previewFor.current === spaceId) setPreviewLoading(false);
      });
  }, [spaceId]);

  const start = async () => {
    if (!space) return;
    setExporting(true);
    setResult(null);
    setError(null);
    setGone(null);
    try {
      const answer = await exportBookmarks(space.id, space.name);
      if (answer) {
        setResult(answer);
        trackEvent(AnalyticsEvent.BOOKMARK_EXPORTED, { count: answer.bookmarksCount });
      }
    } catch (err) {
      if (isSpaceGone(err)) setGone(leaveGoneSpace(space.id));
      else setError(errorMessage(err));
    } finally {
      setExporting(false);
    }
  };

  return (
    <Card title={<IconTitle icon={Download}>{t('export.title')}</IconTitle>} description={t('export.description')}>
      <div className="space-y-5">
        <div className="space-y-2">
          <p className="text-sm font-medium text-slate-700 dark:text-slate-200">{t('export.selectSpace')}</p>
          <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
            {spaces.map((s) => {
              const chosen = s.id === spaceId;
              return (
                <button
                  key={s.id}
                  type="button"
                  data-space={s.id}
                  aria-pressed={chosen}
                  disabled={exporting}
                  onClick={() => {
                    setGone(null);
                    setPicked(true);
                    setSpaceId(s.id);
                  }}
                  className={cn(
                    'flex h-10 min-w-0 items-center gap-2 rounded-lg border px-3 text-left text-sm outline-none transition-colors',
                    'focus-visible:ring-2 focus-visible:ring-blue-500 disabled:cursor-not-allowed disabled:opacity-50',
                    chosen
                      ? 'border-blue-600 bg-blue-50 text-blue-800 dark:border-blue-500 dark:bg-blue-950/50 dark:text-blue-200'
                      : 'border-slate-300 bg-white text-slate-700 hover:bg-slate-50 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-200 dark:hover:bg-slate-700',
                  )}
                >
                  <span className="min-w-0 flex-1 truncate" title={s.name}>
                    {spaceLabel(s)}
                  </span>
                  {chosen && <Check aria-hidden className="h-4 w-4 shrink-0 text-blue-600 dark:text-blue-400" />}
                </button>
              );
            })}
          </div>
          {/* A failed export says it already. */}
          {left && gone?.id !== left.id && <FailureNote words={spaceGoneWords(left, t)} />}
        </div>
        {space && (
          <div data-testid="export-preview" className="rounded-lg bg-slate-50 p-3 dark:bg-slate-900/60">
            <p className="text-sm font-medium text-slate-700 dark:text-slate-200">{t('export.preview')}</p>
            {previewLoading ? (
              <p className="mt-2 flex items-center gap-2 text-sm text-slate-500 dark:text-slate-400">
                <Spinner className="h-4 w-4" />
                {t('export.loading')}
              </p>
            ) : (
              preview && (
                <div className="mt-2 flex flex-wrap gap-x-6 gap-y-1 text-sm text-slate-600 dark:text-slate-300">
                  <span className="flex items-center gap-1.5">
                    <FileText aria-hidden className="h-4 w-4 text-blue-500" />
                    {t('export.bookmarksCount', { count: preview.bookmarksCount })}
                  </span>
                  <span className="flex items-center gap-1.5">
                    <FolderTree aria-hidden className="h-4 w-4 text-amber-500" />
                    {t('export.foldersCount', { count: preview.foldersCount })}
                  </span>
                </div>
              )
            )}
          </div>
        )}
        <Button
          variant="primary"
          className="w-full justify-center"
          disabled={!space || exporting || previewLoading}
          busy={exporting}
          onClick={() => void start()}
        >
          {!exporting && <Download aria-hidden className="h-4 w-4" />}
          {exporting ? t('export.exporting') : t('export.startExport')}
        </Button>
        {result && (
          <ResultBox success testId="export-result" title={t('export.success.title')}>
            <p>
              {t('export.success.bookmarks')}: {result.bookmarksCount}
            </p>
            <p>
              {t('export.success.folders')}: {result.foldersCount}
            </p>
            <p className="break-all">
              {t('export.success.savedTo')}: {result.filePath}
            </p>
          </ResultBox>
        )}
        {(gone || error) && (
          <ResultBox success={false} testId="export-error" title={t('export.failed.title')}>
            <p>{gone ? spaceGoneWords(gone, t).text : error}</p>
          </ResultBox>
        )}
      </div>
    </Card>
  );
}
