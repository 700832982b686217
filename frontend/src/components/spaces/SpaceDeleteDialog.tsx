import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { isSpaceGone, LocalApiClient } from '../../lib/api/client';
import { useSpaceStore } from '../../stores/space';
import { WarningIcon } from '../dialogs/WarningIcon';
import { Button, Modal } from '../ui';

/** Confirms deleting a space; drawn above the management dialog. */
export function SpaceDeleteDialog() {
  const { t } = useTranslation('spaces');
  const open = useSpaceStore((s) => s.deleteDialogOpen);
  const space = useSpaceStore((s) => s.deletingSpace);
  const close = useSpaceStore((s) => s.closeDeleteDialog);
  const removeSpaceFromList = useSpaceStore((s) => s.removeSpaceFromList);
  const manageOpen = useSpaceStore((s) => s.manageDialogOpen);
  const [busy, setBusy] = useState(false);
  const [name, setName] = useState('');

  useEffect(() => {
    if (!open) return;
    setBusy(false);
    setName(space?.name ?? '');
  }, [open, space]);

  const confirm = async () => {
    if (!space) return;
    setBusy(true);
    try {
      // Deleted elsewhere already: what was asked is done.
      await LocalApiClient.deleteSpace(space.id).catch((err: unknown) => {
        if (!isSpaceGone(err)) throw err;
      });
      removeSpaceFromList(space.id);
      trackEvent(AnalyticsEvent.SPACE_DELETED);
      close();
    } catch (err) {
      console.error('Failed to delete space:', err);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={close}
      size="sm"
      stacked={manageOpen}
      icon={<WarningIcon />}
      title={t('dialog.delete.title')}
      dismissible={!busy}
      footer={
        <>
          <Button onClick={close} disabled={busy}>
            {t('common:actions.cancel')}
          </Button>
          <Button variant="danger" busy={busy} disabled={!space} onClick={() => void confirm()}>
            {t('dialog.delete.confirmButton')}
          </Button>
        </>
      }
    >
      <p className="break-words text-sm text-slate-600 dark:text-slate-300">
        {t('dialog.delete.confirm', { name })}
        <br />
        <span className="mt-2 inline-block text-red-600 dark:text-red-400">{t('dialog.delete.warning')}</span>
      </p>
    </Modal>
  );
}
