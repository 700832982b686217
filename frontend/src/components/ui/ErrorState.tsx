import { AlertCircle } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../lib/utils';
import { Button } from './Button';

/**
 * A failure in place of content: the error's own text and, when the caller can try again, a Retry
 * button, or in its place the one `action` that can help.
 */
export function ErrorState({
  message,
  detail,
  onRetry,
  action,
  className,
}: {
  message: string;
  /** What the server said, below the words that tell the user. */
  detail?: string;
  onRetry?: () => void;
  action?: { label: string; onClick: () => void };
  className?: string;
}) {
  const { t } = useTranslation('common');
  return (
    <div className={cn('flex flex-1 flex-col items-center justify-center gap-3 px-6 py-12 text-center', className)}>
      <AlertCircle aria-hidden className="h-8 w-8 text-red-500" />
      <div role="alert" className="max-w-md break-words text-sm text-red-600 dark:text-red-400">
        <div>{message}</div>
        {detail && <div className="mt-1 text-xs text-red-500/90 dark:text-red-300/90">{detail}</div>}
      </div>
      {action ? (
        <Button size="sm" onClick={action.onClick}>
          {action.label}
        </Button>
      ) : (
        onRetry && (
          <Button size="sm" onClick={onRetry}>
            {t('actions.retry')}
          </Button>
        )
      )}
    </div>
  );
}

/** A one-line error under a form or inside a dialog. */
export function InlineError({ children, className }: { children?: React.ReactNode; className?: string }) {
  if (!children) return null;
  return (
    <p role="alert" className={cn('break-words text-sm text-red-600 dark:text-red-400', className)}>
      {children}
    </p>
  );
}
