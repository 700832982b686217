import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { LocalApiClient } from '../../lib/api/client';
import { useAppSettingsStore } from '../../stores/appSettings';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { Button, InlineError, Modal } from '../ui';
import { errorText } from './errorText';
import { WarningIcon } from './WarningIcon';

export function DeleteBookmarksDialog() {
  const { t } = useTranslation('bookmarks');
  const { open, bookmarks } = useBookmarkViewStore((s) => s.deleteDialog);
  const close = useBookmarkViewStore((s) => s.closeDeleteDialog);
  const exitEditMode = useBookmarkViewStore((s) => s.exitEditMode);
  const refresh = useAppSettingsStore((s) => s.triggerBookmarkRefresh);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (open) {
      setBusy(false);
      setError(null);
    }
  }, [open]);

  const folders = bookmarks.filter((b) => b.isFolder).length;
  const others = bookmarks.length - folders;

  const confirm = async () => {
    setBusy(true);
    setError(null);
    try {
      if (bookmarks.length === 1) await LocalApiClient.deleteBookmark(bookmarks[0].id);
      else await LocalApiClient.batchDeleteBookmarks(bookmarks.map((b) => b.id));
      if (folders > 0) trackEvent(AnalyticsEvent.FOLDER_DELETED, { count: folders });
      if (others > 0) trackEvent(AnalyticsEvent.BOOKMARK_DELETED, { count: others });
      close();
      exitEditMode();
      refresh();
    } catch (err) {
      setError(errorText(err, t('common:error.deleteFailed')));
    } finally {
      setBusy(false);
    }
  };

  const single = bookmarks.length === 1 ? bookmarks[0] : null;
  const warning = single ? (single.isFolder ? t('dialog.deleteConfirm.folderWarning') : null) : folders > 0 ? t('dialog.deleteConfirm.folderIncludedWarning') : null;

  return (
    <Modal
      open={open}
      onClose={close}
      size="sm"
      icon={<WarningIcon />}
      title={t('dialog.deleteConfirm.title')}
      dismissible={!busy}
      footer={
        <>
          <Button onClick={close} disabled={busy}>
            {t('common:actions.cancel')}
          </Button>
          <Button variant="danger" busy={busy} onClick={() => void confirm()}>
            {busy ? t('common:status.deleting') : t('common:actions.delete')}
          </Button>
        </>
      }
    >
      <p className="break-words text-sm text-slate-600 dark:text-slate-300">
        {single
          ? t('dialog.deleteConfirm.single', { title: single.title })
          : t('dialog.deleteConfirm.multiple', { count: bookmarks.length })}
      </p>
      {warning && <p className="mt-2 text-sm font-medium text-red-600 dark:text-red-400">⚠️ {warning}</p>}
      <InlineError className="mt-3">{error}</InlineError>
    </Modal>
  );
}
