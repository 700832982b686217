import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { LocalApiClient } from '../../lib/api/client';
import { useAppSettingsStore } from '../../stores/appSettings';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { DeleteConfirmDialog } from './DeleteConfirmDialog';
import { isGone, readPageAgain } from './goneWrites';

export function DeleteBookmarksDialog() {
  const { t } = useTranslation('bookmarks');
  const { open, bookmarks } = useBookmarkViewStore((s) => s.deleteDialog);
  const close = useBookmarkViewStore((s) => s.closeDeleteDialog);
  const exitEditMode = useBookmarkViewStore((s) => s.exitEditMode);
  const refresh = useAppSettingsStore((s) => s.triggerBookmarkRefresh);

  const folders = bookmarks.filter((b) => b.isFolder).length;
  const others = bookmarks.length - folders;

  const remove = async () => {
    if (bookmarks.length === 1) {
      try {
        await LocalApiClient.deleteBookmark(bookmarks[0].id);
      } catch (err) {
        if (!isGone(err)) throw err;
        // Deleted elsewhere meanwhile: what was asked for is so. The page reads everything again,
        // which also leaves the folder it shows if that went with it.
        close();
        exitEditMode();
        readPageAgain();
        return;
      }
    } else {
      await LocalApiClient.batchDeleteBookmarks(bookmarks.map((b) => b.id));
    }
    if (folders > 0) trackEvent(AnalyticsEvent.FOLDER_DELETED, { count: folders });
    if (others > 0) trackEvent(AnalyticsEvent.BOOKMARK_DELETED, { count: others });
    close();
    exitEditMode();
    refresh();
  };

  const single = bookmarks.length === 1 ? bookmarks[0] : null;
  const warning = single ? (single.isFolder ? t('dialog.deleteConfirm.folderWarning') : null) : folders > 0 ? t('dialog.deleteConfirm.folderIncludedWarning') : null;

  return (
    <DeleteConfirmDialog open={open} title={t('dialog.deleteConfirm.title')} onClose={close} onDelete={remove}>
      <p className="break-words text-sm text-slate-600 dark:text-slate-300">
        {single
          ? t('dialog.deleteConfirm.single', { title: single.title || t('noTitle') })
          : t('dialog.deleteConfirm.multiple', { count: bookmarks.length })}
      </p>
      {warning && <p className="mt-2 text-sm font-medium text-red-600 dark:text-red-400">⚠️ {warning}</p>}
    </DeleteConfirmDialog>
  );
}
