import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import type { DeleteTagDialogProps } from './contracts';
import { DeleteConfirmDialog } from './DeleteConfirmDialog';

export function DeleteTagDialog({ open, tagName, bookmarkCount, onClose, onConfirm }: DeleteTagDialogProps) {
  const { t } = useTranslation('bookmarks');

  const remove = async () => {
    await onConfirm(tagName);
    trackEvent(AnalyticsEvent.TAG_DELETED);
    onClose();
  };

  return (
    <DeleteConfirmDialog open={open} title={t('dialog.deleteTag.title')} onClose={onClose} onDelete={remove}>
      <p className="break-words text-sm text-slate-600 dark:text-slate-300">{t('dialog.deleteTag.confirm', { name: tagName })}</p>
      {bookmarkCount > 0 && (
        <p className="mt-2 text-sm text-amber-600 dark:text-amber-400">
          {t('dialog.deleteTag.linkedBookmarks', { count: bookmarkCount })}
        </p>
      )}
    </DeleteConfirmDialog>
  );
}
