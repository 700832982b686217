import { FileUp, Upload } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { type ImportProgress, type ImportSource, selectImportFile } from '../../lib/desktop/transfer';
import { cn } from '../../lib/utils';
import { type ImportOutcome, useImportStore } from '../../stores/import';
import { FailureNote } from '../common/FailureNote';
import { spaceGoneWords } from '../dialogs/goneWrites';
import { useSpaceStore } from '../../stores/space';
import { IconTitle } from '../settings/SettingsPage';
import { Button, Card, Select } from '../ui';
import { fileNameOf, formatSeconds, progressPercent, spaceLabel } from './format';
import { ChosenFile, ProgressBar, ResultBox } from './parts';
import { useChosenSpace } from './useChosenSpace';

const SOURCES: { value: ImportSource; label?: string }[] = [{ value: 'auto' }, { value: 'chrome', label: 'Chrome' }, { value: 'raindrop', label: 'Raindrop' }];

function ImportProgressView({ progress }: { progress: ImportProgress }) {
  const { t } = useTranslation('settings');
  const percent = progressPercent(progress.current, progress.total);
  return (
    <div data-testid="import-progress" className="space-y-2 rounded-lg bg-slate-50 p-3 dark:bg-slate-900/60">
      <div className="flex items-baseline justify-between gap-3 text-sm">
        <span className="text-slate-700 dark:text-slate-200">
          {progress.stage === 'parsing'
            ? t('import.parsing')
            : t('import.importingProgress', { current: progress.current, total: progress.total })}
        </span>
        <span data-testid="import-percent" className="font-medium tabular-nums text-slate-900 dark:text-slate-100">
          {percent}%
        </span>
      </div>
      <ProgressBar percent={percent} />
      {progress.currentItem && (
        <p title={progress.currentItem} className="truncate text-xs text-slate-500 dark:text-slate-400">
          {progress.currentItem}
        </p>
      )}
    </div>
  );
}

function ImportResultView({ result }: { result: ImportOutcome }) {
  const { t } = useTranslation('settings');
  if (!result.success) {
    return (
      <ResultBox success={false} testId="import-result" title={t('import.failed.title')}>
        <p>{result.goneSpace ? spaceGoneWords(result.goneSpace, t).text : result.error}</p>
      </ResultBox>
    );
  }
  return (
    <ResultBox success testId="import-result" title={t('import.success.title')}>
      {result.into && (
        <p>
          {t('import.success.space')}: {result.into.name}
        </p>
      )}
      <p>
        {t('import.success.bookmarks')}: {result.bookmarksCount}
      </p>
      <p>
        {t('import.success.folders')}: {result.foldersCount}
      </p>
      {result.skippedCount > 0 && (
        <p>
          {t('import.success.skipped')}: {result.skippedCount}
        </p>
      )}
      {(result.oversizeSkippedCount ?? 0) > 0 && (
        <p>
          {t('import.success.oversizeSkipped')}: {result.oversizeSkippedCount}
        </p>
      )}
      {(result.oversizeTrimmedCount ?? 0) > 0 && (
        <p>
          {t('import.success.oversizeTrimmed')}: {result.oversizeTrimmedCount}
        </p>
      )}
      <p>
        {t('import.success.time')}: {formatSeconds(result.durationMs)}s
      </p>
    </ResultBox>
  );
}

/** A bookmark file from a browser or bookmark service, brought into one space. */
export function ImportSettings() {
  const { t } = useTranslation('settings');
  const spaces = useSpaceStore((s) => s.spaces);
  const { filePath, spaceId, spacePicked, source, importing, progress, result } = useImportStore(
    useShallow((s) => ({
      filePath: s.filePath,
      spaceId: s.spaceId,
      spacePicked: s.spacePicked,
      source: s.source,
      importing: s.importing,
      progress: s.progress,
      result: s.result,
    })),
  );
  const { chooseFile: setFile, setSpaceId, followSpace, setSource, startImport } = useImportStore.getState();

  // The choice outlives the page, as the import does; a running import keeps the space it started with.
  const { space: target, left } = useChosenSpace(spaceId, { picked: spacePicked, held: importing }, followSpace);

  const chooseFile = async () => {
    try {
      const path = await selectImportFile();
      if (path) setFile(path);
    } catch (err) {
      console.error('Failed to choose the import file:', err);
    }
  };

  return (
    <Card title={<IconTitle icon={Upload}>{t('import.title')}</IconTitle>} description={t('import.description')}>
      <div className="space-y-5">
        <div className="space-y-2">
          <p className="text-sm font-medium text-slate-700 dark:text-slate-200">{t('import.selectFile')}</p>
          <div className="flex min-w-0 items-center gap-3">
            <Button disabled={importing} onClick={() => void chooseFile()}>
              <FileUp aria-hidden className="h-4 w-4" />
              {t('import.chooseFile')}
            </Button>
            <ChosenFile name={filePath ? fileNameOf(filePath) : null} path={filePath} />
          </div>
        </div>
        <div className="space-y-2">
          <label htmlFor="import-space" className="block text-sm font-medium text-slate-700 dark:text-slate-200">
            {t('import.targetSpace')}
          </label>
          <Select id="import-space" value={target ? spaceId : ''} disabled={importing} onChange={(e) => setSpaceId(e.target.value)}>
            {!target && (
              <option value="" disabled={left !== null}>
                {left ? t('import.chooseSpace') : ''}
              </option>
            )}
            {spaces.map((space) => (
              <option key={space.id} value={space.id}>
                {spaceLabel(space)}
              </option>
            ))}
          </Select>
          {/* A failed import says it already. */}
          {left && result?.goneSpace?.id !== left.id && <FailureNote words={spaceGoneWords(left, t)} />}
        </div>
        <div className="space-y-2">
          <p className="text-sm font-medium text-slate-700 dark:text-slate-200">{t('import.sourceFormat')}</p>
          <div role="group" aria-label={t('import.sourceFormat')} className="grid grid-cols-3 gap-2">
            {SOURCES.map((s) => (
              <button
                key={s.value}
                type="button"
                data-source={s.value}
                aria-pressed={source === s.value}
                disabled={importing}
                onClick={() => setSource(s.value)}
                className={cn(
                  'h-9 rounded-md border px-3 text-sm font-medium outline-none transition-colors focus-visible:ring-2 focus-visible:ring-blue-500',
                  'disabled:cursor-not-allowed disabled:opacity-50',
                  source === s.value
                    ? 'border-blue-600 bg-blue-50 text-blue-700 dark:border-blue-500 dark:bg-blue-950/50 dark:text-blue-300'
                    : 'border-slate-300 bg-white text-slate-700 hover:bg-slate-50 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-200 dark:hover:bg-slate-700',
                )}
              >
                {s.label ?? t('import.autoDetect')}
              </button>
            ))}
          </div>
        </div>
        <Button
          variant="primary"
          className="w-full justify-center"
          disabled={!filePath || !target || importing}
          busy={importing}
          onClick={() => void startImport()}
        >
          {!importing && <Upload aria-hidden className="h-4 w-4" />}
          {importing ? t('import.importing') : t('import.startImport')}
        </Button>
        {importing && progress && <ImportProgressView progress={progress} />}
        {result && <ImportResultView result={result} />}
      </div>
    </Card>
  );
}
