import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetPlatformForTests } from '../../lib/desktop/platform';
import { useUpdateStore } from '../../stores/update';
import { type FakeBridge, installFakeBridge } from '../../test/fake-bridge';
import {
  cancelDownload,
  checkForUpdate,
  closeModal,
  retry,
  SKIPPED_VERSION_KEY,
  skipVersion,
  startDownloadAndInstall,
} from './updateCheck';

const OFFER = { rid: 7, version: '2.0.0', currentVersion: '1.9.5', date: null, body: 'Faster search\nDark mode' };
const PROGRESS = 'update-download-progress';

let bridge: FakeBridge;
let finishDownload: (() => void) | undefined;
let failDownload: ((why: unknown) => void) | undefined;

function install(offers: unknown[] = [OFFER]) {
  let checks = 0;
  bridge = installFakeBridge({
    'updater.check': () => offers[Math.min(checks++, offers.length - 1)],
    // As the app does: the running download fails as cancelled.
    'updater.cancel': () => {
      failDownload?.('The download was cancelled');
      return true;
    },
    'updater.download_and_install': () =>
      new Promise<null>((resolve, reject) => {
        finishDownload = () => resolve(null);
        failDownload = reject;
      }),
    'process.restart': () => new Promise(() => {}),
    'analytics.track_event': () => null,
  });
}

const tracked = () => bridge.calls.filter((c) => c.command === 'analytics.track_event').map((c) => c.args?.name);
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  useUpdateStore.getState().reset();
  resetPlatformForTests();
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  delete window.__QUORVELLINE_DESKTOP__;
  vi.restoreAllMocks();
});

describe('update check', () => {
  it('does nothing outside the desktop window', async () => {
    expect(await checkForUpdate(true)).toEqual({ status: 'skipped' });
    expect(useUpdateStore.getState().status).toBe('idle');
  });

  it('offers a version, keeps a skipped one quiet on the automatic check only, and matches versions exactly', async () => {
    install([OFFER, OFFER, OFFER, { ...OFFER, version: '2.0.1' }]);
    expect(await checkForUpdate()).toEqual({ status: 'available', version: '2.0.0' });
    expect(useUpdateStore.getState()).toMatchObject({
      status: 'available',
      showUpdateModal: true,
      updateInfo: { version: '2.0.0', notes: 'Faster search\nDark mode', currentVersion: '1.9.5', installBlocker: null },
    });
    expect(bridge.calls.find((c) => c.command === 'analytics.track_event')?.args).toEqual({
      name: 'update_available',
      props: { version: '2.0.0' },
    });

    skipVersion();
    expect(localStorage.getItem(SKIPPED_VERSION_KEY)).toBe('2.0.0');
    expect(useUpdateStore.getState()).toMatchObject({ status: 'idle', showUpdateModal: false });
    expect(await checkForUpdate()).toEqual({ status: 'skipped' });
    expect(useUpdateStore.getState().showUpdateModal).toBe(false);
    expect(await checkForUpdate(true)).toEqual({ status: 'available', version: '2.0.0' });
    closeModal();
    expect(await checkForUpdate()).toEqual({ status: 'available', version: '2.0.1' });
  });

  it('tells the newest version, empty notes and failures apart', async () => {
    install([null, { ...OFFER, body: '' }]);
    expect(await checkForUpdate(true)).toEqual({ status: 'latest' });
    expect(await checkForUpdate(true)).toMatchObject({ status: 'available' });
    expect(useUpdateStore.getState().updateInfo?.notes).toBe('暂无更新说明');

    bridge = installFakeBridge({
      'updater.check': () => {
        throw 'feed unreachable';
      },
    });
    expect(await checkForUpdate()).toEqual({ status: 'error', message: 'feed unreachable' });
    expect(useUpdateStore.getState().status).toBe('idle');
  });

  it('counts nothing as skipped without local storage', async () => {
    install();
    localStorage.setItem(SKIPPED_VERSION_KEY, '2.0.0');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(await checkForUpdate()).toMatchObject({ status: 'available' });
  });

  it('downloads with progress, installs and restarts', async () => {
    install();
    await checkForUpdate();
    // Resolved by the restart only, which replaces the page.
    void startDownloadAndInstall();
    await flush();
    expect(useUpdateStore.getState()).toMatchObject({ status: 'downloading', progress: { downloaded: 0, total: null, percent: 0 } });
    closeModal();
    expect(useUpdateStore.getState().showUpdateModal).toBe(true);

    // Without a length: the size grows, the percentage stays 0. Another download's events are not ours.
    bridge.emit(PROGRESS, { rid: 7, event: 'Started', data: {} });
    bridge.emit(PROGRESS, { rid: 7, event: 'Progress', data: { chunkLength: 1000 } });
    bridge.emit(PROGRESS, { rid: 8, event: 'Progress', data: { chunkLength: 5000 } });
    bridge.emit(PROGRESS, { rid: 7, event: 'Progress', data: { chunkLength: 536 } });
    expect(useUpdateStore.getState().progress).toEqual({ downloaded: 1536, total: null, percent: 0 });

    bridge.emit(PROGRESS, { rid: 7, event: 'Started', data: { contentLength: 6144 } });
    bridge.emit(PROGRESS, { rid: 7, event: 'Progress', data: { chunkLength: 1000 } });
    expect(useUpdateStore.getState().progress).toEqual({ downloaded: 2536, total: 6144, percent: 41 });
    bridge.emit(PROGRESS, { rid: 7, event: 'Finished' });
    expect(useUpdateStore.getState().status).toBe('installing');
    closeModal();
    expect(useUpdateStore.getState().showUpdateModal).toBe(true);

    finishDownload?.();
    await flush();
    await flush();
    expect(tracked()).toEqual(['update_available', 'update_downloaded', 'update_installed']);
    expect(bridge.calls.at(-1)?.command).toBe('process.restart');
    expect(bridge.listenerCount(PROGRESS)).toBe(0);
  });

  it('shows a failed installation and checks again, manually, on retry', async () => {
    install();
    localStorage.setItem(SKIPPED_VERSION_KEY, '2.0.0');
    await checkForUpdate(true);
    const done = startDownloadAndInstall();
    await flush();
    bridge.emit(PROGRESS, { rid: 7, event: 'Finished' });
    failDownload?.('signature mismatch');
    await done;
    expect(useUpdateStore.getState()).toMatchObject({ status: 'error', errorMessage: 'signature mismatch' });

    expect(await retry()).toEqual({ status: 'available', version: '2.0.0' });
    expect(useUpdateStore.getState()).toMatchObject({ status: 'available', errorMessage: null, showUpdateModal: true });
    closeModal();
    expect(useUpdateStore.getState()).toMatchObject({ status: 'idle', showUpdateModal: false });
  });

  it('an empty rejection reads as the unknown error', async () => {
    install();
    await checkForUpdate(true);
    const done = startDownloadAndInstall();
    await flush();
    failDownload?.(undefined);
    await done;
    expect(useUpdateStore.getState().errorMessage).toBe('未知错误');
  });

  it('a cancelled download goes back to the offer, not to an error', async () => {
    install();
    await checkForUpdate();
    const done = startDownloadAndInstall();
    await flush();
    bridge.emit(PROGRESS, { rid: 7, event: 'Started', data: { contentLength: 6144 } });
    bridge.emit(PROGRESS, { rid: 7, event: 'Progress', data: { chunkLength: 1000 } });
    await cancelDownload();
    await done;
    expect(bridge.calls.find((c) => c.command === 'updater.cancel')?.args).toEqual({ rid: 7 });
    expect(useUpdateStore.getState()).toMatchObject({
      status: 'available',
      showUpdateModal: true,
      errorMessage: null,
      progress: { downloaded: 0, total: null, percent: 0 },
    });
    expect(tracked()).toEqual(['update_available']);

    // A later failure is an error again; cancel outside a download asks nothing.
    const again = startDownloadAndInstall();
    await flush();
    failDownload?.('disk full');
    await again;
    expect(useUpdateStore.getState()).toMatchObject({ status: 'error', errorMessage: 'disk full' });
    await cancelDownload();
    expect(bridge.calls.filter((c) => c.command === 'updater.cancel')).toHaveLength(1);
  });

  it('a cancel that found nothing running leaves the download to end as it does', async () => {
    bridge = installFakeBridge({
      'updater.check': () => OFFER,
      'updater.download_and_install': () =>
        new Promise<null>((_resolve, reject) => {
          failDownload = reject;
        }),
      'updater.cancel': () => false,
      'analytics.track_event': () => null,
    });
    await checkForUpdate();
    const done = startDownloadAndInstall();
    await flush();
    await cancelDownload();
    expect(useUpdateStore.getState().status).toBe('downloading');
    failDownload?.('The update could not be downloaded: connection reset');
    await done;
    expect(useUpdateStore.getState()).toMatchObject({
      status: 'error',
      errorMessage: 'The update could not be downloaded: connection reset',
    });
  });

  it('keeps what stops this copy from installing the offer', async () => {
    const installBlocker = { packageManager: true, message: 'Quorvelline is installed in /usr' };
    install([{ ...OFFER, installBlocker }]);
    expect(await checkForUpdate()).toEqual({ status: 'available', version: '2.0.0' });
    expect(useUpdateStore.getState().updateInfo?.installBlocker).toEqual(installBlocker);
  });
});
