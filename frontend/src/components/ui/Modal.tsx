import * as Dialog from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../lib/utils';

export type ModalSize = 'sm' | 'md' | 'lg' | 'xl';

const widths: Record<ModalSize, string> = {
  sm: 'w-[24rem]',
  md: 'w-[32rem]',
  lg: 'w-[40rem]',
  xl: 'w-[52rem]',
};

export interface ModalProps {
  open: boolean;
  /** Called when the user dismisses the dialog (Escape, the close button, a click outside). */
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  /** Buttons along the bottom edge, right-aligned. */
  footer?: ReactNode;
  size?: ModalSize;
  /** While work is running the dialog cannot be dismissed, so its outcome is not lost. */
  dismissible?: boolean;
  className?: string;
  /** Where focus goes when the dialog opens; the first focusable element when absent. */
  onOpenAutoFocus?: (event: Event) => void;
  /** Drawn before the title, such as a warning sign. */
  icon?: ReactNode;
  /** The close button's accessible label, for dialogs whose texts are fixed in one language. */
  closeLabel?: string;
  /** Opened over another dialog: drawn above it, with its own dimming over the one below. */
  stacked?: boolean;
  /** Classes of a coloured band (such as a gradient) that holds icon, title and description in white. */
  banner?: string;
  /** Leaves out the close button of a dismissible dialog (Escape and a click outside still close it). */
  hideCloseButton?: boolean;
}

export function Modal({
  open,
  onClose,
  title,
  description,
  children,
  footer,
  size = 'md',
  dismissible = true,
  className,
  onOpenAutoFocus,
  icon,
  closeLabel,
  stacked = false,
  banner,
  hideCloseButton = false,
}: ModalProps) {
  const { t } = useTranslation('common');
  const guard = (event: Event) => {
    if (!dismissible) event.preventDefault();
  };
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && dismissible && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay
          className={cn(
            'fixed inset-0 bg-slate-900/40 backdrop-blur-[1px] dark:bg-black/60',
            stacked ? 'z-[60]' : 'z-40',
          )}
        />
        <Dialog.Content
          onEscapeKeyDown={guard}
          onPointerDownOutside={guard}
          onInteractOutside={guard}
          onOpenAutoFocus={onOpenAutoFocus}
          className={cn(
            'fixed left-1/2 top-1/2 flex max-h-[calc(100vh-4rem)] max-w-[calc(100vw-2rem)] -translate-x-1/2 -translate-y-1/2 flex-col',
            'rounded-xl border border-slate-200 bg-white shadow-2xl outline-none dark:border-slate-700 dark:bg-slate-800',
            stacked ? 'z-[70]' : 'z-50',
            widths[size],
            className,
          )}
        >
          <div
            className={cn(
              'flex items-start gap-3',
              banner ? cn('rounded-t-xl px-6 py-5 text-white', banner) : 'px-6 pt-5',
            )}
          >
            {icon && (
              <div className={cn('shrink-0', banner ? 'rounded-full bg-white/20 p-2' : 'mt-0.5')}>{icon}</div>
            )}
            <div className="min-w-0 flex-1">
              <Dialog.Title
                className={cn(
                  'break-words text-lg font-semibold',
                  banner ? 'text-white' : 'text-slate-900 dark:text-slate-100',
                )}
              >
                {title}
              </Dialog.Title>
              {description ? (
                <Dialog.Description
                  className={cn(
                    'mt-1 break-words text-sm',
                    banner ? 'text-white/85' : 'text-slate-500 dark:text-slate-400',
                  )}
                >
                  {description}
                </Dialog.Description>
              ) : (
                <Dialog.Description className="sr-only">{title}</Dialog.Description>
              )}
            </div>
            {dismissible && !hideCloseButton && (
              <Dialog.Close
                aria-label={closeLabel ?? t('actions.close')}
                className={cn(
                  '-mr-2 rounded-md p-1 outline-none focus-visible:ring-2',
                  banner
                    ? 'text-white/80 hover:bg-white/20 hover:text-white focus-visible:ring-white'
                    : 'text-slate-400 hover:bg-slate-100 hover:text-slate-600 focus-visible:ring-blue-500 dark:hover:bg-slate-700 dark:hover:text-slate-200',
                )}
              >
                <X className="h-4 w-4" />
              </Dialog.Close>
            )}
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto px-6 py-4">{children}</div>
          {footer && (
            <div className="flex items-center justify-end gap-2 border-t border-slate-100 px-6 py-3 dark:border-slate-700">
              {footer}
            </div>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
