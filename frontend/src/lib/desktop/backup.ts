// The backup page's commands and events of the desktop window.
import { invoke, listen } from '../desktop';

export interface BackupConfig {
  enabled: boolean;
  backupDir: string | null;
  intervalHours: number;
  maxBackups: number;
  /** RFC 3339 text of the last backup, or null when there has been none. */
  lastBackupAt: string | null;
}

export interface BackupResult {
  success: boolean;
  message: string;
  backupPath: string | null;
  durationMs: number;
}

export interface BackupInfo {
  filename: string;
  path: string;
  /** Bytes. */
  size: number;
  createdAt: string;
  bookmarkCount: number | null;
  isValid: boolean;
}

export interface CloudDirectory {
  name: string;
  path: string;
  provider: string;
}

export interface RestoreResult {
  success: boolean;
  message: string;
  restoredCount: number | null;
}

/** A restore chosen and not yet carried out: it replaces all data at the next start of the app. */
export interface PendingRestore {
  backupPath: string;
  /** Rows of the backup's bookmarks table, folders included; null when the marker does not say. */
  bookmarkCount: number | null;
  /** RFC 3339 text of when the restore was chosen, or null when the marker does not say. */
  createdAt: string | null;
  /**
   * Set when a start could not carry the restore out and left it for the next one: "store_busy"
   * (another program kept the library) or "store_lock_unavailable" (its lock file could not be
   * used), with the system's text in postponedDetail.
   */
  postponedReason?: string | null;
  postponedDetail?: string | null;
}

export const BACKUP_COMPLETED_EVENT = 'backup-completed';
export const BACKUP_FAILED_EVENT = 'backup-failed';

export function getBackupConfig(): Promise<BackupConfig> {
  return invoke<BackupConfig>('get_backup_config');
}

/** Stores the whole record. */
export async function setBackupConfig(config: BackupConfig): Promise<void> {
  await invoke('set_backup_config', { config });
}

export function createBackupNow(): Promise<BackupResult> {
  return invoke<BackupResult>('create_backup_now');
}

/** Newest first. */
export function listAllBackups(): Promise<BackupInfo[]> {
  return invoke<BackupInfo[]>('list_all_backups');
}

/** Checks the file and schedules it to replace the data at the next start. */
export function restoreFromBackup(backupPath: string): Promise<RestoreResult> {
  return invoke<RestoreResult>('restore_from_backup', { backupPath });
}

/** The restore waiting for the next start, or null when there is none. */
export function getPendingRestore(): Promise<PendingRestore | null> {
  return invoke<PendingRestore | null>('get_pending_restore');
}

/** Withdraws the waiting restore, so the next start keeps the current data. */
export async function cancelPendingRestore(): Promise<void> {
  await invoke('cancel_pending_restore');
}

/** The chosen folder, or null when the user cancels. */
export function selectBackupDirectory(): Promise<string | null> {
  return invoke<string | null>('select_backup_directory');
}

export function detectCloudDirs(): Promise<CloudDirectory[]> {
  return invoke<CloudDirectory[]>('detect_cloud_dirs');
}

/** The chosen backup file, or null when the user cancels. */
export function selectBackupFile(): Promise<string | null> {
  return invoke<string | null>('select_backup_file');
}

export async function deleteBackup(backupPath: string): Promise<void> {
  await invoke('delete_backup', { backupPath });
}

export async function revealBackupInFolder(backupPath: string): Promise<void> {
  await invoke('reveal_backup_in_folder', { backupPath });
}

/** An automatic backup finished; resolves with a function that stops listening. */
export function onBackupCompleted(handler: (result: BackupResult) => void): Promise<() => void> {
  return listen(BACKUP_COMPLETED_EVENT, (payload) => handler(payload as BackupResult));
}

/** An automatic backup failed with `error`. */
export function onBackupFailed(handler: (failure: { error: string }) => void): Promise<() => void> {
  return listen(BACKUP_FAILED_EVENT, (payload) => handler(payload as { error: string }));
}
