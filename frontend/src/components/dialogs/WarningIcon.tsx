import { AlertTriangle } from 'lucide-react';

/** The red warning sign of the delete confirmations. */
export function WarningIcon() {
  return (
    <span className="flex h-9 w-9 items-center justify-center rounded-full bg-red-100 text-red-600 dark:bg-red-900/40 dark:text-red-400">
      <AlertTriangle aria-hidden className="h-5 w-5" />
    </span>
  );
}
