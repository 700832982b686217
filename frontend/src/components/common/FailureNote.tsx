import { useTranslation } from 'react-i18next';
import { cn } from '../../lib/utils';
import { Button } from '../ui';
import type { FailureWords } from './failureWords';

/**
 * A failure told in words, its detail below them, and the one button that helps: Reload page when
 * the page's token is gone, else Retry where the caller can try again (a dialog's own button does).
 */
export function FailureNote({
  words,
  onRetry,
  className,
}: {
  words: FailureWords | null;
  onRetry?: () => void;
  className?: string;
}) {
  const { t } = useTranslation('common');
  if (!words) return null;
  const button = words.reload
    ? { label: t('bookmarks:listError.reloadPage'), onClick: () => window.location.reload() }
    : onRetry && { label: t('actions.retry'), onClick: onRetry };
  return (
    <div className={cn('flex flex-col items-start gap-2', className)}>
      <div role="alert" className="min-w-0 max-w-full break-words text-sm text-red-600 dark:text-red-400">
        <div>{words.text}</div>
        {words.detail && <div className="mt-0.5 text-xs text-red-500/90 dark:text-red-300/90">{words.detail}</div>}
        {words.done?.map((line) => (
          <div key={line} className="mt-0.5 text-slate-600 dark:text-slate-300">
            {line}
          </div>
        ))}
      </div>
      {button && (
        <Button
          size="sm"
          // A button inside a popup keeps the focus where it was (the search box).
          onMouseDown={(e) => e.preventDefault()}
          onClick={button.onClick}
        >
          {button.label}
        </Button>
      )}
    </div>
  );
}
