import { AlertCircle, Clock, Download, Info, Loader2, RefreshCw, SkipForward, X } from 'lucide-react';
import { type ReactNode, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Modal } from '../ui';
import { formatBytes } from './formatBytes';
import { useUpdateCheck } from './useUpdateCheck';

export { useAutoUpdateCheck, useUpdateCheck } from './useUpdateCheck';

const BLUE = 'bg-gradient-to-r from-blue-600 to-cyan-500';
const PURPLE = 'bg-gradient-to-r from-purple-600 to-pink-500';
const RED = 'bg-gradient-to-r from-red-600 to-orange-500';

function Hint({ children }: { children: ReactNode }) {
  return <p className="text-center text-sm text-slate-500 dark:text-slate-400">{children}</p>;
}

/** The offer of a newer version and the road of its installation; mounted once by the shell. */
export function UpdateDialog() {
  const { t } = useTranslation('settings');
  const u = useUpdateCheck();
  const primary = useRef<HTMLButtonElement>(null);
  if (!u.updateInfo) return null;
  const version = `v${u.updateInfo.version}`;
  const spinner = <Loader2 aria-hidden className="h-5 w-5 animate-spin text-white" />;
  const busy = u.status === 'downloading' || u.status === 'installing';
  const blocker = u.updateInfo.installBlocker;

  let banner = BLUE;
  let icon: ReactNode = <Download aria-hidden className="h-5 w-5 text-white" />;
  let title: string = t('update.newVersion');
  let body: ReactNode;

  if (u.status === 'downloading') {
    icon = spinner;
    title = t('update.downloading');
    const { downloaded, total, percent } = u.progress;
    body = (
      <div className="space-y-3" data-testid="update-progress">
        <div className="flex items-baseline justify-between gap-3">
          <span className="text-2xl font-semibold tabular-nums text-slate-900 dark:text-slate-100">{percent}%</span>
          <span className="text-sm tabular-nums text-slate-500 dark:text-slate-400">
            {formatBytes(downloaded)}
            {total !== null && ` / ${formatBytes(total)}`}
          </span>
        </div>
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
          className="h-2 overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700"
        >
          <div
            className="h-full rounded-full bg-gradient-to-r from-blue-600 to-cyan-500"
            style={{ width: `${percent}%` }}
          />
        </div>
        <Hint>{u.isWindows ? t('update.downloadingHintWindows') : t('update.downloadingHint')}</Hint>
        {/* A slow or stalled link must not hold the window: the download can always be stopped. */}
        <Button variant="ghost" className="w-full justify-center" onClick={() => void u.cancelDownload()}>
          <X aria-hidden className="h-4 w-4" />
          {t('update.cancel')}
        </Button>
      </div>
    );
  } else if (u.status === 'installing') {
    banner = PURPLE;
    icon = spinner;
    title = t('update.installing');
    body = (
      <div className="py-2">
        <Hint>{u.isWindows ? t('update.installingHintWindows') : t('update.installingHint')}</Hint>
      </div>
    );
  } else if (u.status === 'error') {
    banner = RED;
    icon = <AlertCircle aria-hidden className="h-5 w-5 text-white" />;
    title = t('update.error');
    body = (
      <div className="space-y-4">
        <p
          role="alert"
          className="whitespace-pre-wrap break-words rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700 dark:border-red-900/60 dark:bg-red-950/40 dark:text-red-300"
        >
          {u.errorMessage || t('update.unknownError')}
        </p>
        <div className="grid grid-cols-2 gap-2">
          <Button variant="primary" className="justify-center" onClick={() => void u.retry()}>
            <RefreshCw aria-hidden className="h-4 w-4" />
            {t('update.retry')}
          </Button>
          <Button className="justify-center" onClick={u.closeModal}>
            {t('update.close')}
          </Button>
        </div>
      </div>
    );
  } else {
    body = (
      <div className="space-y-4">
        <div>
          <h3 className="mb-2 text-sm font-medium text-slate-700 dark:text-slate-200">{t('update.releaseNotes')}</h3>
          <div
            data-testid="release-notes"
            className="max-h-40 overflow-y-auto whitespace-pre-wrap break-words rounded-lg bg-slate-50 p-3 text-sm leading-relaxed text-slate-600 dark:bg-slate-900/60 dark:text-slate-300"
          >
            {u.updateInfo.notes}
          </div>
        </div>
        {blocker ? (
          // This copy cannot replace itself: say who updates it instead of offering a download that must fail.
          <p
            data-testid="update-install-blocked"
            className="flex gap-2 rounded-lg border border-amber-200 bg-amber-50 p-3 text-sm text-amber-800 dark:border-amber-900/60 dark:bg-amber-950/40 dark:text-amber-200"
          >
            <Info aria-hidden className="mt-0.5 h-4 w-4 shrink-0" />
            <span className="break-words">
              {blocker.packageManager ? t('update.packageManager') : t('update.cannotInstall', { reason: blocker.message })}
            </span>
          </p>
        ) : (
          <Button
            ref={primary}
            variant="primary"
            className="w-full justify-center"
            onClick={() => void u.startDownloadAndInstall()}
          >
            <Download aria-hidden className="h-4 w-4" />
            {t('update.downloadNow')}
          </Button>
        )}
        <div className="grid grid-cols-2 gap-2">
          <Button variant="ghost" className="justify-center" onClick={u.remindLater}>
            <Clock aria-hidden className="h-4 w-4" />
            {t('update.remindLater')}
          </Button>
          <Button variant="ghost" className="justify-center" onClick={u.skipVersion}>
            <SkipForward aria-hidden className="h-4 w-4" />
            {t('update.skipVersion')}
          </Button>
        </div>
      </div>
    );
  }

  return (
    <Modal
      open={u.showUpdateModal}
      onClose={u.closeModal}
      title={title}
      description={version}
      icon={icon}
      banner={banner}
      className="w-[28rem]"
      dismissible={!busy}
      hideCloseButton={u.status === 'error'}
      closeLabel="Close"
      onOpenAutoFocus={(event) => {
        // The offer's own button, not the close button, takes the focus.
        event.preventDefault();
        primary.current?.focus();
      }}
    >
      <div data-testid="update-dialog" data-status={u.status}>
        {body}
      </div>
    </Modal>
  );
}
