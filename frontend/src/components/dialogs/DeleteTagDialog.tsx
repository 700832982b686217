import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { Button, InlineError, Modal } from '../ui';
import type { DeleteTagDialogProps } from './contracts';
import { errorText } from './errorText';
import { WarningIcon } from './WarningIcon';

export function DeleteTagDialog({ open, tagName, bookmarkCount, onClose, onConfirm }: DeleteTagDialogProps) {
  const { t } = useTranslation('bookmarks');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (open) {
      setBusy(false);
      setError(null);
    }
  }, [open]);

  const confirm = async () => {
    setBusy(true);
    setError(null);
    try {
      await onConfirm(tagName);
      trackEvent(AnalyticsEvent.TAG_DELETED);
      onClose();
    } catch (err) {
      setError(errorText(err, t('common:error.deleteFailed')));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      size="sm"
      icon={<WarningIcon />}
      title={t('dialog.deleteTag.title')}
      dismissible={!busy}
      footer={
        <>
          <Button onClick={onClose} disabled={busy}>
            {t('common:actions.cancel')}
          </Button>
          <Button variant="danger" busy={busy} onClick={() => void confirm()}>
            {busy ? t('common:status.deleting') : t('common:actions.delete')}
          </Button>
        </>
      }
    >
      <p className="break-words text-sm text-slate-600 dark:text-slate-300">{t('dialog.deleteTag.confirm', { name: tagName })}</p>
      {bookmarkCount > 0 && (
        <p className="mt-2 text-sm text-amber-600 dark:text-amber-400">
          {t('dialog.deleteTag.linkedBookmarks', { count: bookmarkCount })}
        </p>
      )}
      <InlineError className="mt-3">{error}</InlineError>
    </Modal>
  );
}
