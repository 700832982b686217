import { CalendarClock, RefreshCw, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '../../lib/desktop';
import { restartApp } from '../../lib/desktop/process';
import { cn } from '../../lib/utils';
import { useBackupStore } from '../../stores/backup';
import { Button } from '../ui';
import { fileNameOf, formatDateTime } from './format';

/**
 * A restore chosen and not yet carried out, until the next start does it: which backup, since
 * when, why the last start left it for the next one if it did, and the ways to restart now or to
 * withdraw it and keep the current data.
 */
export function PendingRestoreNotice({ className }: { className?: string }) {
  const { t, i18n } = useTranslation('settings');
  const pending = useBackupStore((s) => s.pendingRestore);
  const [cancelling, setCancelling] = useState(false);

  useEffect(() => {
    void useBackupStore.getState().loadPendingRestore();
  }, []);

  if (!pending) return null;

  const cancel = async () => {
    setCancelling(true);
    try {
      await useBackupStore.getState().cancelPendingRestore();
    } catch (err) {
      window.alert(`${t('backup.pending.cancelFailed')}: ${errorMessage(err)}`);
    } finally {
      setCancelling(false);
    }
  };

  const restart = async () => {
    try {
      await restartApp();
    } catch (err) {
      console.error('Failed to restart:', err);
      window.alert(errorMessage(err));
    }
  };

  const postponed =
    pending.postponedReason &&
    t(
      pending.postponedReason === 'store_lock_unavailable'
        ? 'backup.pending.postponed.lockUnavailable'
        : 'backup.pending.postponed.storeBusy',
      { reason: pending.postponedDetail ?? '' },
    );
  const details = [
    pending.createdAt && `${t('backup.pending.scheduledAt')}: ${formatDateTime(pending.createdAt, i18n.language)}`,
    pending.bookmarkCount !== null && t('backup.bookmarkCount', { count: pending.bookmarkCount }),
  ].filter(Boolean);

  return (
    <div
      role="status"
      data-testid="pending-restore"
      className={cn(
        'rounded-lg border border-amber-300 bg-amber-50 p-4 text-sm text-amber-900 dark:border-amber-800/70 dark:bg-amber-950/40 dark:text-amber-200',
        className,
      )}
    >
      <div className="flex gap-3">
        <CalendarClock aria-hidden className="mt-0.5 h-5 w-5 shrink-0 text-amber-600 dark:text-amber-400" />
        <div className="min-w-0 flex-1 space-y-1">
          <p className="font-semibold">{t('backup.pending.title')}</p>
          <p>{t('backup.pending.description')}</p>
          {postponed && (
            <p data-testid="pending-restore-postponed" className="font-medium">
              {postponed}
            </p>
          )}
          <p data-testid="pending-restore-file" title={pending.backupPath} className="truncate font-medium">
            {fileNameOf(pending.backupPath)}
          </p>
          {details.length > 0 && (
            <p data-testid="pending-restore-details" className="text-xs text-amber-800/80 dark:text-amber-300/80">
              {details.join(' | ')}
            </p>
          )}
        </div>
      </div>
      <div className="mt-3 flex flex-wrap justify-end gap-2">
        <Button size="sm" disabled={cancelling} busy={cancelling} onClick={() => void cancel()}>
          {!cancelling && <X aria-hidden className="h-4 w-4" />}
          {t('backup.pending.cancel')}
        </Button>
        <Button size="sm" variant="primary" disabled={cancelling} onClick={() => void restart()}>
          <RefreshCw aria-hidden className="h-4 w-4" />
          {t('backup.pending.restartNow')}
        </Button>
      </div>
    </div>
  );
}
