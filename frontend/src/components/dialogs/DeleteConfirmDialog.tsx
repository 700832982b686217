import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { type FailureWords, requestFailureWords } from '../common/failureWords';
import { FailureNote } from '../common/FailureNote';
import { Button, Modal } from '../ui';
import { WarningIcon } from './WarningIcon';

interface DeleteConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  onClose: () => void;
  /** Deletes and closes; a failure stays in the dialog so the user can try again or cancel. */
  onDelete: () => Promise<void>;
  /** What is about to go, and any warning. */
  children: ReactNode;
  /** Why the dialog can no longer do what it was opened for (its space is gone): Delete stays off. */
  blocked?: FailureWords | null;
}

/** The frame the bookmark and tag delete confirmations share: Cancel and Delete under a warning sign. */
export function DeleteConfirmDialog({ open, title, onClose, onDelete, children, blocked = null }: DeleteConfirmDialogProps) {
  const { t } = useTranslation('bookmarks');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<FailureWords | null>(null);

  useEffect(() => {
    if (open) {
      setBusy(false);
      setError(null);
    }
  }, [open]);

  const confirm = async () => {
    if (blocked) return;
    setBusy(true);
    setError(null);
    try {
      await onDelete();
    } catch (err) {
      setError(requestFailureWords(err, t, t('common:error.deleteFailed')));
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
      title={title}
      dismissible={!busy}
      footer={
        <>
          <Button onClick={onClose} disabled={busy}>
            {t('common:actions.cancel')}
          </Button>
          <Button variant="danger" busy={busy} disabled={blocked !== null} onClick={() => void confirm()}>
            {busy ? t('common:status.deleting') : t('common:actions.delete')}
          </Button>
        </>
      }
    >
      {children}
      <FailureNote words={blocked ?? error} className="mt-3" />
    </Modal>
  );
}
