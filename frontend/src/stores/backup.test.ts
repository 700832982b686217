import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fake-bridge';
import { useBackupStore } from './backup';

const STORED = { enabled: false, backupDir: null, intervalHours: 24, maxBackups: 7, lastBackupAt: '2025-03-10T12:00:00+00:00' };

beforeEach(() => {
  useBackupStore.setState({ config: null, backups: [], isLoadingConfig: false, isLoadingBackups: false, pendingRestore: null });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  delete window.__QUORVELLINE_DESKTOP__;
  vi.restoreAllMocks();
});

describe('backup store', () => {
  it('saves the whole loaded record with the change, and nothing before a record is loaded', async () => {
    const bridge = installFakeBridge({ get_backup_config: () => STORED, set_backup_config: () => null });
    await useBackupStore.getState().updateConfig({ maxBackups: 3 });
    expect(bridge.calls).toEqual([]);

    await useBackupStore.getState().loadConfig();
    await useBackupStore.getState().updateConfig({ maxBackups: 3 });
    expect(bridge.calls[1]).toEqual({ command: 'set_backup_config', args: { config: { ...STORED, maxBackups: 3 } } });
    expect(useBackupStore.getState().config).toEqual({ ...STORED, maxBackups: 3 });
  });

  it('keeps showing the stored values when a save fails, and passes the failure on', async () => {
    installFakeBridge({
      get_backup_config: () => STORED,
      set_backup_config: () => {
        throw { code: 'VALIDATION_ERROR', message: 'Failed to write config: denied' };
      },
    });
    await useBackupStore.getState().loadConfig();
    await expect(useBackupStore.getState().updateConfig({ enabled: true })).rejects.toEqual({
      code: 'VALIDATION_ERROR',
      message: 'Failed to write config: denied',
    });
    expect(useBackupStore.getState().config).toEqual(STORED);
    expect(console.error).toHaveBeenCalledWith('Failed to update backup config:', expect.anything());
  });

  it('a failed load leaves what was there and ends the loading flags', async () => {
    installFakeBridge({});
    await useBackupStore.getState().loadConfig();
    await useBackupStore.getState().loadBackups();
    expect(useBackupStore.getState()).toMatchObject({ config: null, backups: [], isLoadingConfig: false, isLoadingBackups: false });
  });

  it('a new folder lists its own backups at once; a late answer for the old folder does not replace them', async () => {
    const OLD = [{ filename: 'a.db', path: '/old/a.db', size: 1, createdAt: '', bookmarkCount: 1, isValid: true }];
    const NEW = [{ ...OLD[0], path: '/new/a.db' }];
    const answers: ((list: unknown) => void)[] = [];
    installFakeBridge({
      get_backup_config: () => ({ ...STORED, backupDir: '/old' }),
      set_backup_config: () => null,
      list_all_backups: () => new Promise((resolve) => answers.push(resolve)),
    });
    const store = useBackupStore.getState();
    await store.loadConfig();
    useBackupStore.setState({ backups: OLD });
    const slow = store.loadBackups();

    await store.updateConfig({ backupDir: '/new' });
    expect(useBackupStore.getState().backups).toEqual([]);
    expect(answers).toHaveLength(2);
    answers[1](NEW);
    await vi.waitFor(() => expect(useBackupStore.getState().backups).toEqual(NEW));
    answers[0](OLD);
    await slow;
    expect(useBackupStore.getState()).toMatchObject({ backups: NEW, isLoadingBackups: false });

    // Other changes keep the list and do not read it again.
    await store.updateConfig({ maxBackups: 3 });
    expect(answers).toHaveLength(2);
    expect(useBackupStore.getState().backups).toEqual(NEW);
  });

  it('a scheduled restore is read, withdrawn, and kept shown when the withdrawal fails', async () => {
    const PENDING = { backupPath: '/b/x.db', bookmarkCount: 3, createdAt: '2025-03-12T08:00:00Z' };
    let refuse = true;
    installFakeBridge({
      get_pending_restore: () => PENDING,
      cancel_pending_restore: () => {
        if (refuse) throw { code: 'VALIDATION_ERROR', message: 'A restore is in progress' };
        return null;
      },
    });
    const store = useBackupStore.getState();
    await store.loadPendingRestore();
    expect(useBackupStore.getState().pendingRestore).toEqual(PENDING);
    await expect(store.cancelPendingRestore()).rejects.toEqual({ code: 'VALIDATION_ERROR', message: 'A restore is in progress' });
    expect(useBackupStore.getState().pendingRestore).toEqual(PENDING);
    refuse = false;
    await store.cancelPendingRestore();
    expect(useBackupStore.getState().pendingRestore).toBeNull();
  });
});
