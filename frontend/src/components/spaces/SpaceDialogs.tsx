import * as Dialog from '@radix-ui/react-dialog';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useSpaceStore } from '../../stores/space';

// Frames of the three space dialogs, driven by the store's flags; their forms come with the spaces work.
function Frame({ open, onClose, title, children }: { open: boolean; onClose: () => void; title: string; children?: ReactNode }) {
  const { t } = useTranslation('common');
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 w-[28rem] -translate-x-1/2 -translate-y-1/2 rounded-lg bg-white p-6 shadow-xl dark:bg-slate-800">
          <Dialog.Title className="text-lg font-semibold text-slate-900 dark:text-slate-100">{title}</Dialog.Title>
          <Dialog.Description className="sr-only">{title}</Dialog.Description>
          {children}
          <div className="mt-6 flex justify-end">
            <Dialog.Close className="rounded-md px-4 py-2 text-sm text-slate-700 hover:bg-slate-100 dark:text-slate-200 dark:hover:bg-slate-700">
              {t('actions.close')}
            </Dialog.Close>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function SpaceManageDialog() {
  const { t } = useTranslation('spaces');
  const open = useSpaceStore((s) => s.manageDialogOpen);
  const setOpen = useSpaceStore((s) => s.setManageDialogOpen);
  return (
    <Frame open={open} onClose={() => setOpen(false)} title={t('dialog.manage.title')}>
      <p className="mt-2 text-sm text-slate-600 dark:text-slate-400">{t('dialog.manage.description')}</p>
    </Frame>
  );
}

export function SpaceEditDialog() {
  const { t } = useTranslation('spaces');
  const open = useSpaceStore((s) => s.editDialogOpen);
  const editing = useSpaceStore((s) => s.editingSpace);
  const close = useSpaceStore((s) => s.closeEditDialog);
  return <Frame open={open} onClose={close} title={t(editing ? 'dialog.edit.title' : 'dialog.create.title')} />;
}

export function SpaceDeleteDialog() {
  const { t } = useTranslation('spaces');
  const open = useSpaceStore((s) => s.deleteDialogOpen);
  const close = useSpaceStore((s) => s.closeDeleteDialog);
  return <Frame open={open} onClose={close} title={t('dialog.delete.title')} />;
}
