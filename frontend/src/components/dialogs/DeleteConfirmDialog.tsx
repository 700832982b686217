import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, InlineError, Modal } from '../ui';
import { errorText } from './errorText';
import { WarningIcon } from './WarningIcon';

interface DeleteConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  onClose: () => void;
  /** Deletes and closes; a failure stays in the dialog so the user can try again or cancel. */
  onDelete: () => Promise<void>;
  /** What is about to go, and any warning. */
  children: ReactNode;
}

/** The frame the bookmark and tag delete confirmations share: Cancel and Delete under a warning sign. */
export function DeleteConfirmDialog({ open, title, onClose, onDelete, children }: DeleteConfirmDialogProps) {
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
      await onDelete();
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
      title={title}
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
      {children}
      <InlineError className="mt-3">{error}</InlineError>
    </Modal>
  );
}
