import { AlertTriangle, Archive, CheckCircle2, FolderOpen, History, RotateCcw, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { errorMessage } from '../../lib/desktop';
import { type BackupInfo, deleteBackup, restoreFromBackup, revealBackupInFolder } from '../../lib/desktop/backup';
import { restartApp } from '../../lib/desktop/process';
import { useBackupStore } from '../../stores/backup';
import { IconTitle } from '../settings/SettingsPage';
import { Button, Card, ConfirmDialog, EmptyState, LoadingState } from '../ui';
import { formatDateTime, formatFileSize } from './format';

/** After a scheduled restore: the user's OK restarts the app; a restart that fails says why. */
export async function offerRestart(question: string): Promise<void> {
  if (!window.confirm(question)) return;
  try {
    await restartApp();
  } catch (err) {
    console.error('Failed to restart:', err);
    window.alert(errorMessage(err));
  }
}

function BackupEntry({
  info,
  deleting,
  onRestore,
  onDelete,
}: {
  info: BackupInfo;
  deleting: boolean;
  onRestore: () => void;
  onDelete: () => void;
}) {
  const { t, i18n } = useTranslation('settings');
  const restoring = useBackupStore((s) => s.isRestoring);

  const reveal = async () => {
    try {
      await revealBackupInFolder(info.path);
    } catch (err) {
      window.alert(`${t('backup.openFolderFailed')}: ${errorMessage(err)}`);
    }
  };

  return (
    <li data-testid="backup-entry" data-valid={info.isValid} className="flex items-start gap-3 px-4 py-3">
      {info.isValid ? (
        <CheckCircle2 aria-hidden className="mt-0.5 h-5 w-5 shrink-0 text-green-500" />
      ) : (
        <AlertTriangle aria-hidden className="mt-0.5 h-5 w-5 shrink-0 text-amber-500" />
      )}
      <div className="min-w-0 flex-1">
        <p className="flex flex-wrap items-center gap-2 text-sm font-medium text-slate-800 dark:text-slate-100">
          <span data-testid="backup-date">{formatDateTime(info.createdAt, i18n.language)}</span>
          {!info.isValid && (
            <span className="rounded bg-amber-100 px-1.5 py-0.5 text-xs font-medium text-amber-700 dark:bg-amber-900/40 dark:text-amber-300">
              {t('backup.invalid')}
            </span>
          )}
        </p>
        <p data-testid="backup-size" className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">
          {formatFileSize(info.size)}
          {info.bookmarkCount !== null && (
            <>
              <span className="mx-1.5 text-slate-300 dark:text-slate-600">|</span>
              {t('backup.bookmarkCount', { count: info.bookmarkCount })}
            </>
          )}
        </p>
        <p title={info.path} className="mt-0.5 truncate text-xs text-slate-400 dark:text-slate-500">
          {info.path}
        </p>
      </div>
      <div className="flex shrink-0 items-center gap-1">
        <Button size="sm" variant="ghost" onClick={() => void reveal()}>
          <FolderOpen aria-hidden className="h-4 w-4" />
          {t('backup.openFolder')}
        </Button>
        {info.isValid ? (
          <Button size="sm" variant="ghost" disabled={restoring} onClick={onRestore}>
            <RotateCcw aria-hidden className="h-4 w-4" />
            {t('backup.restore')}
          </Button>
        ) : (
          // Holds the place of the missing Restore, so the buttons of all entries line up.
          <span aria-hidden className="invisible inline-flex h-8 shrink-0 items-center gap-1.5 whitespace-nowrap px-3 text-sm font-medium">
            <RotateCcw className="h-4 w-4" />
            {t('backup.restore')}
          </span>
        )}
        <Button
          size="sm"
          variant="ghost"
          disabled={deleting}
          onClick={onDelete}
          className="text-red-600 hover:bg-red-50 hover:text-red-700 dark:text-red-400 dark:hover:bg-red-950/40 dark:hover:text-red-300"
        >
          <Trash2 aria-hidden className="h-4 w-4" />
          {t('backup.delete')}
        </Button>
      </div>
    </li>
  );
}

/** The backups of the backup folder, newest first, with restore and delete. */
export function BackupHistory() {
  const { t } = useTranslation(['settings', 'common']);
  const backups = useBackupStore((s) => s.backups);
  const loading = useBackupStore((s) => s.isLoadingBackups);
  const [restoreTarget, setRestoreTarget] = useState<BackupInfo | null>(null);
  const [deleteTarget, setDeleteTarget] = useState<BackupInfo | null>(null);
  const [deleting, setDeleting] = useState(false);

  const restore = async (info: BackupInfo) => {
    setRestoreTarget(null);
    const store = useBackupStore.getState();
    store.setRestoring(true);
    try {
      const answer = await restoreFromBackup(info.path);
      if (answer?.success) {
        trackEvent(AnalyticsEvent.BACKUP_RESTORED);
        await store.loadPendingRestore();
        await offerRestart(t('backup.restoreSuccess'));
      }
    } catch (err) {
      window.alert(`${t('backup.restoreFailed')}: ${errorMessage(err)}`);
    } finally {
      store.setRestoring(false);
    }
  };

  const remove = async (info: BackupInfo) => {
    setDeleting(true);
    try {
      await deleteBackup(info.path);
      trackEvent(AnalyticsEvent.BACKUP_DELETED);
    } catch (err) {
      window.alert(`${t('backup.deleteFailed')}: ${errorMessage(err)}`);
    } finally {
      setDeleting(false);
      setDeleteTarget(null);
      void useBackupStore.getState().loadBackups();
    }
  };

  let content;
  if (loading && backups.length === 0) content = <LoadingState />;
  else if (backups.length === 0) content = <EmptyState icon={Archive} title={t('backup.noBackups')} className="py-8" />;
  else
    content = (
      <ul
        data-testid="backup-history"
        className="max-h-[28rem] divide-y divide-slate-100 overflow-y-auto rounded-lg border border-slate-200 dark:divide-slate-700/70 dark:border-slate-700"
      >
        {backups.map((info) => (
          <BackupEntry
            key={info.path}
            info={info}
            deleting={deleting}
            onRestore={() => setRestoreTarget(info)}
            onDelete={() => setDeleteTarget(info)}
          />
        ))}
      </ul>
    );

  return (
    <Card title={<IconTitle icon={History}>{t('backup.history')}</IconTitle>}>
      {content}
      <ConfirmDialog
        open={restoreTarget !== null}
        title={t('backup.restoreConfirm.title')}
        message={t('backup.restoreConfirm.description')}
        confirmLabel={t('backup.restoreConfirm.confirmRestore')}
        cancelLabel={t('common:actions.cancel')}
        danger
        onConfirm={() => restoreTarget && void restore(restoreTarget)}
        onCancel={() => setRestoreTarget(null)}
      />
      <ConfirmDialog
        open={deleteTarget !== null}
        title={t('backup.deleteConfirm.title')}
        message={t('backup.deleteConfirm.description')}
        confirmLabel={t('backup.deleteConfirm.confirmDelete')}
        cancelLabel={t('common:actions.cancel')}
        danger
        busy={deleting}
        onConfirm={() => deleteTarget && void remove(deleteTarget)}
        onCancel={() => setDeleteTarget(null)}
      />
    </Card>
  );
}
