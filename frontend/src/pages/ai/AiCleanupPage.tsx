import { CheckCircle2, Folder, XCircle } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { BackToAiButton } from '../../components/ai/BackToAiButton';
import { type EmptyFolderEntry, findEmptyFolders } from '../../components/ai/emptyFolders';
import { Button, Card, Checkbox, ConfirmDialog, LoadingState, PageHeader } from '../../components/ui';
import { LocalApiClient } from '../../lib/api/client';
import { cn, toggled } from '../../lib/utils';
import { useAppSettingsStore } from '../../stores/appSettings';
import { useSpaceStore } from '../../stores/space';

interface CleanupResult {
  success: boolean;
  count: number;
}

export function AiCleanupPage() {
  const { t, i18n } = useTranslation(['ai', 'common']);
  const navigate = useNavigate();
  const spaceId = useSpaceStore((s) => s.currentSpaceId);
  const triggerBookmarkRefresh = useAppSettingsStore((s) => s.triggerBookmarkRefresh);
  const rootLabel = t('cleanup.rootLevel');
  const untitledLabel = t('bookmarks:noTitle');

  const [scanning, setScanning] = useState(true);
  const [entries, setEntries] = useState<EmptyFolderEntry[]>([]);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [result, setResult] = useState<CleanupResult | null>(null);
  const scanRun = useRef(0);

  const scan = useCallback(
    async (space: string) => {
      const run = ++scanRun.current;
      setScanning(true);
      let found: EmptyFolderEntry[] = [];
      try {
        found = findEmptyFolders(await LocalApiClient.getAllBookmarks(space, true), rootLabel, untitledLabel);
      } catch (err) {
        console.error('Failed to load empty folders:', err);
      }
      // A later scan (another space, another language) has taken over.
      if (run !== scanRun.current) return;
      setEntries(found);
      setTicked(new Set(found.map((e) => e.id)));
      setScanning(false);
    },
    [rootLabel, untitledLabel],
  );

  useEffect(() => {
    if (!spaceId) return;
    setResult(null);
    void scan(spaceId);
  }, [spaceId, scan, i18n.language]);

  const toggle = (id: string) => setTicked((current) => toggled(current, id));

  const allTicked = entries.length > 0 && entries.every((e) => ticked.has(e.id));
  const toggleAll = () => setTicked(allTicked ? new Set() : new Set(entries.map((e) => e.id)));

  const confirmDelete = async () => {
    if (!spaceId) return;
    setDeleting(true);
    try {
      // Look again right before deleting: a folder that has gained an entry since the scan
      // would take it along, so only folders that are still empty go.
      const stillEmpty = new Set(findEmptyFolders(await LocalApiClient.getAllBookmarks(spaceId, true), '').map((e) => e.id));
      const ids = [...ticked].filter((id) => stillEmpty.has(id));
      const deleted = ids.length > 0 ? await LocalApiClient.batchDeleteBookmarks(ids) : 0;
      triggerBookmarkRefresh();
      setResult({ success: true, count: deleted });
      setConfirmOpen(false);
      setDeleting(false);
      await scan(spaceId);
    } catch (err) {
      console.error('Failed to delete empty folders:', err);
      setResult({ success: false, count: 0 });
      setConfirmOpen(false);
      setDeleting(false);
    }
  };

  if (scanning) return <LoadingState label={t('cleanup.scanning')} />;

  return (
    <div className="mx-auto w-full max-w-3xl p-6">
      <BackToAiButton />
      <PageHeader title={t('cleanup.title')} description={t('cleanup.description')} />

      {result && (
        <div
          role="status"
          data-testid="cleanup-result"
          data-success={result.success}
          className={cn(
            'mb-4 flex items-center gap-2 rounded-lg border px-4 py-3 text-sm',
            result.success
              ? 'border-green-200 bg-green-50 text-green-800 dark:border-green-800/60 dark:bg-green-900/20 dark:text-green-200'
              : 'border-red-200 bg-red-50 text-red-800 dark:border-red-800/60 dark:bg-red-900/20 dark:text-red-200',
          )}
        >
          {result.success ? (
            <CheckCircle2 aria-hidden className="h-4 w-4 shrink-0" />
          ) : (
            <XCircle aria-hidden className="h-4 w-4 shrink-0" />
          )}
          {result.success ? t('cleanup.deleteSuccess', { count: result.count }) : t('cleanup.deleteFailed')}
        </div>
      )}

      {entries.length === 0 ? (
        <Card>
          <div data-testid="cleanup-none" className="flex flex-col items-center gap-3 py-10 text-center">
            <CheckCircle2 aria-hidden className="h-10 w-10 text-green-500" />
            <p className="text-sm font-medium text-slate-700 dark:text-slate-200">{t('cleanup.noEmpty')}</p>
          </div>
        </Card>
      ) : (
        <Card>
          <div className="mb-3 flex items-center justify-between gap-4">
            <p className="text-sm text-slate-600 dark:text-slate-300">{t('cleanup.found', { count: entries.length })}</p>
            <Button size="sm" variant="ghost" onClick={toggleAll}>
              {allTicked ? t('cleanup.deselectAll') : t('cleanup.selectAll')}
            </Button>
          </div>
          <ul className="max-h-[28rem] divide-y divide-slate-100 overflow-y-auto rounded-lg border border-slate-200 dark:divide-slate-700/60 dark:border-slate-700">
            {entries.map((entry) => {
              const isTicked = ticked.has(entry.id);
              return (
                <li
                  key={entry.id}
                  data-folder={entry.title}
                  onClick={() => toggle(entry.id)}
                  className={cn(
                    'flex cursor-pointer items-start gap-3 px-4 py-3 transition-colors',
                    isTicked ? 'bg-blue-50/60 dark:bg-blue-900/20' : 'hover:bg-slate-50 dark:hover:bg-slate-800',
                  )}
                >
                  <Checkbox
                    checked={isTicked}
                    onCheckedChange={() => toggle(entry.id)}
                    label={entry.title}
                    className="mt-0.5"
                  />
                  <Folder aria-hidden className="mt-0.5 h-4 w-4 shrink-0 text-amber-500" />
                  <div className="min-w-0 flex-1">
                    <p className="truncate text-sm font-medium text-slate-800 dark:text-slate-100">{entry.title}</p>
                    <p data-testid="folder-path" className="mt-0.5 truncate text-xs text-slate-500 dark:text-slate-400">
                      {t('cleanup.pathPrefix')}: {entry.path}
                    </p>
                  </div>
                </li>
              );
            })}
          </ul>
          <div className="mt-5 flex justify-end gap-2">
            <Button onClick={() => void navigate('/ai')}>{t('cleanup.cancel')}</Button>
            <Button variant="danger" disabled={ticked.size === 0} onClick={() => setConfirmOpen(true)}>
              {t('cleanup.deleteSelected', { count: ticked.size })}
            </Button>
          </div>
        </Card>
      )}

      <ConfirmDialog
        open={confirmOpen}
        danger
        busy={deleting}
        title={t('cleanup.confirmTitle')}
        message={t('cleanup.confirmMessage', { count: ticked.size })}
        cancelLabel={t('cleanup.cancel')}
        confirmLabel={t('cleanup.confirm')}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setConfirmOpen(false)}
      />
    </div>
  );
}
