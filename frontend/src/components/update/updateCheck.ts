// The update check's state machine: check, skip, remind later, download and install, retry.
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { desktopBridge, errorMessage } from '../../lib/desktop';
import { isWindowsPlatform } from '../../lib/desktop/platform';
import { exitApp, restartApp } from '../../lib/desktop/process';
import { cancelDownload as cancelOfferDownload, checkForUpdateOffer, downloadAndInstall } from '../../lib/desktop/updater';
import { useUpdateStore } from '../../stores/update';

export const SKIPPED_VERSION_KEY = 'quorvelline_version_skipped';
// Fixed texts shown in every language.
export const NO_RELEASE_NOTES = '暂无更新说明';
export const UNKNOWN_ERROR = '未知错误';

export type UpdateCheckResult =
  | { status: 'skipped' }
  | { status: 'available'; version: string }
  | { status: 'latest' }
  | { status: 'error'; message: string };

/** Exact match only; storage that cannot be read skips nothing. */
export function isVersionSkipped(version: string): boolean {
  try {
    return window.localStorage.getItem(SKIPPED_VERSION_KEY) === version;
  } catch {
    return false;
  }
}

function rememberSkipped(version: string): void {
  try {
    window.localStorage.setItem(SKIPPED_VERSION_KEY, version);
  } catch {
    // Without storage the skip lasts for this session's dialog only.
  }
}

function failureText(err: unknown): string {
  return (err === undefined || err === null ? '' : errorMessage(err)) || UNKNOWN_ERROR;
}

export async function checkForUpdate(manual = false): Promise<UpdateCheckResult> {
  if (!desktopBridge()) return { status: 'skipped' };
  const store = useUpdateStore.getState();
  store.setStatus('checking');
  try {
    const offer = await checkForUpdateOffer();
    if (!offer) {
      console.log('[VersionCheck] 没有可用的更新');
      store.setStatus('idle');
      return { status: 'latest' };
    }
    if (!manual && isVersionSkipped(offer.version)) {
      store.setStatus('idle');
      return { status: 'skipped' };
    }
    useUpdateStore.setState({
      updateHandle: offer,
      updateInfo: {
        version: offer.version,
        notes: offer.body ? offer.body : NO_RELEASE_NOTES,
        currentVersion: offer.currentVersion,
        installBlocker: offer.installBlocker ?? null,
      },
      errorMessage: null,
      status: 'available',
      showUpdateModal: true,
    });
    trackEvent(AnalyticsEvent.UPDATE_AVAILABLE, { version: offer.version });
    return { status: 'available', version: offer.version };
  } catch (err) {
    const message = failureText(err);
    console.error('[VersionCheck] 检查更新失败:', err);
    store.setStatus('idle');
    return { status: 'error', message };
  }
}

// Set by a cancel while the download runs; its failure then returns to the offer, not to an error.
let cancelRequested = false;

export async function startDownloadAndInstall(): Promise<void> {
  const store = useUpdateStore.getState();
  const offer = store.updateHandle;
  if (!offer) {
    console.error('[VersionCheck] 没有可下载的更新');
    return;
  }
  cancelRequested = false;
  store.setStatus('downloading');
  store.setProgress({ downloaded: 0, total: null, percent: 0 });
  try {
    await downloadAndInstall(offer, (event) => {
      const { progress } = useUpdateStore.getState();
      if (event.event === 'Started') {
        const total = event.data.contentLength ?? null;
        console.log('[VersionCheck] 开始下载, 总大小:', total);
        store.setProgress({ ...progress, total });
      } else if (event.event === 'Progress') {
        const downloaded = progress.downloaded + event.data.chunkLength;
        const percent = progress.total ? Math.round((downloaded / progress.total) * 100) : 0;
        store.setProgress({ ...progress, downloaded, percent });
      } else {
        console.log('[VersionCheck] 下载完成，开始安装');
        store.setStatus('installing');
        trackEvent(AnalyticsEvent.UPDATE_DOWNLOADED);
      }
    });
    console.log('[VersionCheck] 安装完成，准备重启');
    trackEvent(AnalyticsEvent.UPDATE_INSTALLED);
    if (await isWindowsPlatform()) await exitApp(0);
    else await restartApp();
  } catch (err) {
    if (cancelRequested && useUpdateStore.getState().status === 'downloading') {
      console.log('[VersionCheck] 下载已取消');
      useUpdateStore.setState({ status: 'available', progress: { downloaded: 0, total: null, percent: 0 } });
      return;
    }
    console.error('[VersionCheck] 下载安装失败:', err);
    useUpdateStore.setState({ status: 'error', errorMessage: failureText(err) });
  } finally {
    cancelRequested = false;
  }
}

/** Stops the running download; the dialog goes back to the offer. The installation itself cannot be stopped. */
export async function cancelDownload(): Promise<void> {
  const { status, updateHandle } = useUpdateStore.getState();
  if (status !== 'downloading' || !updateHandle) return;
  cancelRequested = true;
  try {
    // False: nothing ran to stop (the download had not begun or was already done); it goes on as it was.
    if (!(await cancelOfferDownload(updateHandle))) cancelRequested = false;
  } catch (err) {
    cancelRequested = false;
    console.error('[VersionCheck] 取消下载失败:', err);
  }
}

export function skipVersion(): void {
  const { updateInfo } = useUpdateStore.getState();
  if (updateInfo) rememberSkipped(updateInfo.version);
  useUpdateStore.setState({ showUpdateModal: false, status: 'idle' });
}

/** The next automatic check, at the next start, offers the version again. */
export function remindLater(): void {
  useUpdateStore.setState({ showUpdateModal: false, status: 'idle' });
}

/** Nothing while the download or installation runs. */
export function closeModal(): void {
  const { status } = useUpdateStore.getState();
  if (status === 'downloading' || status === 'installing') return;
  useUpdateStore.setState({ showUpdateModal: false, status: 'idle' });
}

/** Checks again as a manual check, so a skipped version is offered too. */
export function retry(): Promise<UpdateCheckResult> {
  useUpdateStore.setState({ errorMessage: null, status: 'idle' });
  return checkForUpdate(true);
}
