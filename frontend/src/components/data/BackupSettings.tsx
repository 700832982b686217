import { Clock, Cloud, FolderOpen, HardDriveDownload } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { errorMessage } from '../../lib/desktop';
import {
  type BackupResult,
  type CloudDirectory,
  createBackupNow,
  detectCloudDirs,
  onBackupCompleted,
  onBackupFailed,
  selectBackupDirectory,
} from '../../lib/desktop/backup';
import { useBackupStore } from '../../stores/backup';
import { IconTitle } from '../settings/SettingsPage';
import { Button, Card, inputClass, LoadingState, Switch } from '../ui';
import { BackupHistory } from './BackupHistory';
import { formatDateTime, formatSeconds } from './format';
import { ChoiceRow, ResultBox } from './parts';
import { PendingRestoreNotice } from './PendingRestoreNotice';
import { useDesktopEvent } from './useDesktopEvent';

export const CLOUD_BACKUP_SUBFOLDER = 'Quorvelline Backups';

const FREQUENCIES = [
  { value: 6, key: '6h' },
  { value: 12, key: '12h' },
  { value: 24, key: 'daily' },
  { value: 72, key: '3days' },
  { value: 168, key: 'weekly' },
] as const;
const RETENTIONS = [3, 5, 7, 14, 30] as const;

// A failed save is in the console already; the page keeps showing what was stored before.
const keep = () => {};

function DirectorySection({ cloudDirs }: { cloudDirs: CloudDirectory[] }) {
  const { t } = useTranslation(['settings', 'common']);
  const backupDir = useBackupStore((s) => s.config?.backupDir ?? null);
  const updateConfig = useBackupStore((s) => s.updateConfig);

  const choose = async () => {
    try {
      const path = await selectBackupDirectory();
      if (path) await updateConfig({ backupDir: path });
    } catch (err) {
      console.error('Failed to choose the backup folder:', err);
    }
  };

  return (
    <Card title={<IconTitle icon={FolderOpen}>{t('backup.directory')}</IconTitle>}>
      <div className="flex gap-2">
        <input
          readOnly
          data-testid="backup-dir"
          value={backupDir ?? ''}
          title={backupDir ?? undefined}
          placeholder={t('common:status.notSet')}
          aria-label={t('backup.directory')}
          className={`${inputClass} min-w-0 flex-1 bg-slate-50 dark:bg-slate-900/60`}
        />
        <Button onClick={() => void choose()}>
          <FolderOpen aria-hidden className="h-4 w-4" />
          {t('backup.selectDirectory')}
        </Button>
      </div>
      {cloudDirs.length > 0 && (
        <div className="mt-4 rounded-lg border border-blue-100 bg-blue-50/60 p-3 dark:border-blue-900/50 dark:bg-blue-950/30">
          <p className="flex items-center gap-2 text-sm font-medium text-blue-800 dark:text-blue-300">
            <Cloud aria-hidden className="h-4 w-4" />
            {t('backup.cloudSync')}
          </p>
          <p className="mt-1 text-xs text-blue-700/80 dark:text-blue-300/70">{t('backup.cloudSyncHint')}</p>
          <div className="mt-2 flex flex-wrap gap-2">
            {cloudDirs.map((dir) => (
              <Button
                key={dir.path}
                size="sm"
                data-cloud={dir.provider}
                title={dir.path}
                onClick={() => void updateConfig({ backupDir: `${dir.path}/${CLOUD_BACKUP_SUBFOLDER}` }).catch(keep)}
              >
                <Cloud aria-hidden className="h-4 w-4" />
                {dir.name}
              </Button>
            ))}
          </div>
        </div>
      )}
    </Card>
  );
}

function AutoBackupSection() {
  const { t, i18n } = useTranslation('settings');
  const config = useBackupStore((s) => s.config);
  const updateConfig = useBackupStore((s) => s.updateConfig);
  const hasDir = !!config?.backupDir;

  return (
    <Card
      title={<IconTitle icon={Clock}>{t('backup.autoBackup')}</IconTitle>}
      actions={
        <Switch
          checked={!!config?.enabled}
          disabled={!hasDir}
          label={t('backup.autoBackup')}
          onCheckedChange={(enabled) => void updateConfig({ enabled }).catch(keep)}
        />
      }
    >
      <p data-testid="last-backup" className="text-sm text-slate-500 dark:text-slate-400">
        {config?.lastBackupAt
          ? `${t('backup.lastBackup')}: ${formatDateTime(config.lastBackupAt, i18n.language)}`
          : t('backup.neverBackup')}
      </p>
      <div className="mt-4 space-y-4">
        <ChoiceRow
          name="frequency"
          label={t('backup.frequency')}
          value={config?.intervalHours}
          options={FREQUENCIES.map((f) => ({ value: f.value as number, label: t(`backup.frequency_options.${f.key}`) }))}
          onChoose={(intervalHours) => void updateConfig({ intervalHours }).catch(keep)}
        />
        <ChoiceRow
          name="retention"
          label={t('backup.retention')}
          value={config?.maxBackups}
          options={RETENTIONS.map((n) => ({ value: n as number, label: t(`backup.retention_options.${n}`) }))}
          onChoose={(maxBackups) => void updateConfig({ maxBackups }).catch(keep)}
        />
      </div>
    </Card>
  );
}

// The server names the file it made after these words, in English alone.
const MADE_PREFIX = 'Backup created: ';

/** What a backup's result says, a success in the page's own words. */
function backupResultText(result: BackupResult, t: TFunction): string {
  if (!result.success) return result.message;
  const name = result.message.startsWith(MADE_PREFIX)
    ? result.message.slice(MADE_PREFIX.length)
    : (result.backupPath?.split(/[\\/]/).pop() ?? '');
  return name === '' ? result.message : t('settings:backup.created', { name });
}

function ManualBackupSection({ result, onBackup }: { result: BackupResult | null; onBackup: () => void }) {
  const { t } = useTranslation('settings');
  const hasDir = useBackupStore((s) => !!s.config?.backupDir);
  const backingUp = useBackupStore((s) => s.isBackingUp);

  return (
    <Card title={<IconTitle icon={HardDriveDownload}>{t('backup.manualBackup')}</IconTitle>}>
      <Button variant="primary" className="w-full justify-center" disabled={!hasDir || backingUp} busy={backingUp} onClick={onBackup}>
        {!backingUp && <HardDriveDownload aria-hidden className="h-4 w-4" />}
        {backingUp ? t('backup.backingUp') : t('backup.backupNow')}
      </Button>
      {result && (
        <ResultBox success={result.success} testId="backup-result" className="mt-3">
          <p>
            {backupResultText(result, t)}
            {result.success && result.durationMs > 0 && ` (${formatSeconds(result.durationMs)}s)`}
          </p>
        </ResultBox>
      )}
    </Card>
  );
}

/** Backup folder, automatic backups, a backup now and the history; the desktop window only. */
export function BackupSettings() {
  const [ready, setReady] = useState(false);
  const [cloudDirs, setCloudDirs] = useState<CloudDirectory[]>([]);
  const [result, setResult] = useState<BackupResult | null>(null);

  // After every backup the settings are read again, so the page never saves an older last-backup time.
  const refresh = () => {
    const { loadConfig, loadBackups } = useBackupStore.getState();
    void loadBackups();
    return loadConfig();
  };

  useEffect(() => {
    void refresh().then(() => setReady(true));
    detectCloudDirs().then(setCloudDirs, (err: unknown) => console.error('Failed to detect cloud folders:', err));
  }, []);

  useDesktopEvent(onBackupCompleted, (payload) => {
    setResult(payload);
    void refresh();
  });
  useDesktopEvent(onBackupFailed, (payload) => {
    setResult({ success: false, message: payload?.error ?? '', backupPath: null, durationMs: 0 });
  });

  const backupNow = async () => {
    const store = useBackupStore.getState();
    store.setBackingUp(true);
    setResult(null);
    try {
      const made = await createBackupNow();
      setResult(made);
      if (made.success) trackEvent(AnalyticsEvent.BACKUP_CREATED, { durationMs: made.durationMs });
    } catch (err) {
      setResult({ success: false, message: errorMessage(err), backupPath: null, durationMs: 0 });
    } finally {
      void refresh();
      store.setBackingUp(false);
    }
  };

  // Only the first reading shows a spinner; later ones keep the page in place.
  if (!ready) return <LoadingState />;

  return (
    <>
      <PendingRestoreNotice />
      <DirectorySection cloudDirs={cloudDirs} />
      <AutoBackupSection />
      <ManualBackupSection result={result} onBackup={() => void backupNow()} />
      <BackupHistory />
    </>
  );
}
