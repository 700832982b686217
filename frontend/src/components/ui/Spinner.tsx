import { Loader2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../lib/utils';

export function Spinner({ className }: { className?: string }) {
  return <Loader2 aria-hidden className={cn('h-5 w-5 animate-spin text-current', className)} />;
}

/** A centred spinner with a text, for a page or panel whose data is on its way. */
export function LoadingState({ label, className }: { label?: string; className?: string }) {
  const { t } = useTranslation('common');
  return (
    <div
      role="status"
      className={cn('flex flex-1 items-center justify-center gap-2 py-12 text-sm text-slate-500 dark:text-slate-400', className)}
    >
      <Spinner className="text-blue-600 dark:text-blue-400" />
      <span>{label ?? t('status.loading')}</span>
    </div>
  );
}
