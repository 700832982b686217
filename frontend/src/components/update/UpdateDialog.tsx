// The update check and its dialog come with the update work; until then the shell mounts this
// stand-in, whose manual check reports an offered version with a toast instead of the dialog.
import { toast } from 'sonner';
import i18n from '../../i18n';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { desktopBridge, errorMessage } from '../../lib/desktop';
import { checkForUpdateOffer } from '../../lib/desktop/updater';

export type UpdateCheckResult =
  | { status: 'latest' }
  | { status: 'skipped' }
  | { status: 'available'; version: string }
  | { status: 'error'; message: string };

async function checkForUpdate(): Promise<UpdateCheckResult> {
  if (!desktopBridge()) return { status: 'skipped' };
  try {
    const offer = await checkForUpdateOffer();
    if (!offer) return { status: 'latest' };
    trackEvent(AnalyticsEvent.UPDATE_AVAILABLE, { version: offer.version });
    toast.info(`${i18n.t('settings:update.newVersion')} v${offer.version}`);
    return { status: 'available', version: offer.version };
  } catch (err) {
    const message = errorMessage(err) || '未知错误';
    console.error('[VersionCheck] 检查更新失败:', err);
    return { status: 'error', message };
  }
}

export function useUpdateCheck(): { checkForUpdate: (manual?: boolean) => Promise<UpdateCheckResult> } {
  return { checkForUpdate };
}

export function UpdateDialog() {
  return null;
}
