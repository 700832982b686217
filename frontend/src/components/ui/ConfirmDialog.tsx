import * as AlertDialog from '@radix-ui/react-alert-dialog';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../lib/utils';
import { Button } from './Button';
import { InlineError } from './ErrorState';

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  /** The question or warning; may hold several paragraphs. */
  message?: ReactNode;
  confirmLabel?: ReactNode;
  cancelLabel?: ReactNode;
  /** A destructive action draws its button red. */
  danger?: boolean;
  /** The confirmed work is running: both buttons wait and the dialog stays. */
  busy?: boolean;
  /** A failure of the confirmed work, shown in the dialog so the user can try again or cancel. */
  error?: ReactNode;
  onConfirm: () => void;
  onCancel: () => void;
  children?: ReactNode;
}

export function ConfirmDialog({
  open,
  title,
  message,
  confirmLabel,
  cancelLabel,
  danger = false,
  busy = false,
  error,
  onConfirm,
  onCancel,
  children,
}: ConfirmDialogProps) {
  const { t } = useTranslation('common');
  return (
    <AlertDialog.Root open={open} onOpenChange={(next) => !next && !busy && onCancel()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-40 bg-slate-900/40 dark:bg-black/60" />
        <AlertDialog.Content
          onEscapeKeyDown={(e) => busy && e.preventDefault()}
          className={cn(
            'fixed left-1/2 top-1/2 z-50 w-[26rem] max-w-[calc(100vw-2rem)] -translate-x-1/2 -translate-y-1/2',
            'rounded-xl border border-slate-200 bg-white p-6 shadow-2xl outline-none dark:border-slate-700 dark:bg-slate-800',
          )}
        >
          <AlertDialog.Title className="break-words text-lg font-semibold text-slate-900 dark:text-slate-100">
            {title}
          </AlertDialog.Title>
          <AlertDialog.Description asChild={typeof message !== 'string'}>
            {typeof message === 'string' ? (
              <span className="mt-2 block break-words text-sm text-slate-600 dark:text-slate-300">{message}</span>
            ) : (
              <div className="mt-2 break-words text-sm text-slate-600 dark:text-slate-300">{message}</div>
            )}
          </AlertDialog.Description>
          {children}
          <InlineError className="mt-3">{error}</InlineError>
          <div className="mt-6 flex justify-end gap-2">
            <AlertDialog.Cancel asChild>
              <Button disabled={busy}>{cancelLabel ?? t('actions.cancel')}</Button>
            </AlertDialog.Cancel>
            <Button
              variant={danger ? 'danger' : 'primary'}
              busy={busy}
              onClick={(e) => {
                // The dialog closes only when the caller says so (after the work succeeded).
                e.preventDefault();
                onConfirm();
              }}
            >
              {confirmLabel ?? t('actions.confirm')}
            </Button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
