import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { useLeftSpace } from '../spaces/goneSpace';
import type { DeleteTagDialogProps } from './contracts';
import { DeleteConfirmDialog } from './DeleteConfirmDialog';
import { spaceGoneWords } from './goneWrites';

export function DeleteTagDialog({ open, tagName, bookmarkCount, spaceId, onClose, onConfirm }: DeleteTagDialogProps) {
  const { t } = useTranslation('bookmarks');
  const left = useLeftSpace(open ? spaceId : null);

  const remove = async () => {
    await onConfirm(tagName);
    trackEvent(AnalyticsEvent.TAG_DELETED);
    onClose();
  };

  return (
    <DeleteConfirmDialog
      open={open}
      title={t('dialog.deleteTag.title')}
      onClose={onClose}
      onDelete={remove}
      blocked={left && spaceGoneWords(left, t)}
    >
      <p className="break-words text-sm text-slate-600 dark:text-slate-300">{t('dialog.deleteTag.confirm', { name: tagName })}</p>
      {bookmarkCount > 0 && (
        <p className="mt-2 text-sm text-amber-600 dark:text-amber-400">
          {t('dialog.deleteTag.linkedBookmarks', { count: bookmarkCount })}
        </p>
      )}
    </DeleteConfirmDialog>
  );
}
