import { AlertTriangle, ArchiveRestore, FileUp, RotateCcw } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorMessage } from '../../lib/desktop';
import { restoreFromBackup, selectBackupFile } from '../../lib/desktop/backup';
import { useBackupStore } from '../../stores/backup';
import { IconTitle } from '../settings/SettingsPage';
import { Button, Card, ConfirmDialog } from '../ui';
import { offerRestart } from './BackupHistory';
import { fileNameOf } from './format';
import { ChosenFile } from './parts';
import { PendingRestoreNotice } from './PendingRestoreNotice';

/** Any backup file, chosen from disk, put in place of all data at the next start. */
export function RestoreFromBackupPanel() {
  const { t } = useTranslation(['settings', 'common']);
  const [filePath, setFilePath] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [restoring, setRestoring] = useState(false);

  const chooseFile = async () => {
    try {
      const path = await selectBackupFile();
      if (path) setFilePath(path);
    } catch (err) {
      console.error('Failed to choose the backup file:', err);
    }
  };

  const restore = async () => {
    setConfirming(false);
    if (!filePath) return;
    setRestoring(true);
    try {
      const answer = await restoreFromBackup(filePath);
      if (answer?.success) {
        await useBackupStore.getState().loadPendingRestore();
        await offerRestart(t('import.restore.success'));
      }
    } catch (err) {
      window.alert(`${t('import.restore.failed')}: ${errorMessage(err)}`);
    } finally {
      setRestoring(false);
    }
  };

  return (
    <Card title={<IconTitle icon={ArchiveRestore}>{t('import.restore.title')}</IconTitle>} description={t('import.restore.description')}>
      <div className="space-y-5">
        <PendingRestoreNotice />
        <p className="flex gap-2 rounded-lg border border-amber-200 bg-amber-50 p-3 text-sm text-amber-800 dark:border-amber-900/60 dark:bg-amber-950/40 dark:text-amber-300">
          <AlertTriangle aria-hidden className="mt-0.5 h-4 w-4 shrink-0" />
          <span>{t('import.restore.warning')}</span>
        </p>
        <div className="space-y-2">
          <p className="text-sm font-medium text-slate-700 dark:text-slate-200">{t('import.restore.selectFile')}</p>
          <div className="flex min-w-0 items-center gap-3">
            <Button disabled={restoring} onClick={() => void chooseFile()}>
              <FileUp aria-hidden className="h-4 w-4" />
              {t('import.restore.chooseFile')}
            </Button>
            <ChosenFile name={filePath ? fileNameOf(filePath) : null} path={filePath} />
          </div>
        </div>
        <Button
          variant="danger"
          className="w-full justify-center"
          disabled={!filePath || restoring}
          busy={restoring}
          onClick={() => setConfirming(true)}
        >
          {!restoring && <RotateCcw aria-hidden className="h-4 w-4" />}
          {restoring ? t('import.restore.restoring') : t('import.restore.startRestore')}
        </Button>
      </div>
      <ConfirmDialog
        open={confirming}
        title={t('import.restore.confirmDialog.title')}
        message={t('import.restore.confirmDialog.description')}
        confirmLabel={t('import.restore.confirmDialog.confirm')}
        cancelLabel={t('common:actions.cancel')}
        danger
        onConfirm={() => void restore()}
        onCancel={() => setConfirming(false)}
      />
    </Card>
  );
}
