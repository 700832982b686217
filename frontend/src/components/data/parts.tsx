// Small pieces shared by the data pages.
import { CheckCircle2, XCircle } from 'lucide-react';
import type { ReactNode } from 'react';
import { cn } from '../../lib/utils';

/** The outcome of a backup, import or export: green on success, red on failure. */
export function ResultBox({
  success,
  title,
  children,
  testId,
  className,
}: {
  success: boolean;
  title?: ReactNode;
  children?: ReactNode;
  testId?: string;
  className?: string;
}) {
  const Icon = success ? CheckCircle2 : XCircle;
  return (
    <div
      role={success ? 'status' : 'alert'}
      data-testid={testId}
      data-success={success}
      className={cn(
        'flex gap-3 rounded-lg border p-3 text-sm',
        success
          ? 'border-green-200 bg-green-50 text-green-800 dark:border-green-900/60 dark:bg-green-950/40 dark:text-green-300'
          : 'border-red-200 bg-red-50 text-red-700 dark:border-red-900/60 dark:bg-red-950/40 dark:text-red-300',
        className,
      )}
    >
      <Icon aria-hidden className="mt-0.5 h-4 w-4 shrink-0" />
      <div className="min-w-0 flex-1 space-y-1 break-words">
        {title && <p className="font-medium">{title}</p>}
        {children}
      </div>
    </div>
  );
}

/** A row of buttons of which the stored one is highlighted. */
export function ChoiceRow<T extends string | number>({
  label,
  options,
  value,
  onChoose,
  disabled,
  name,
}: {
  label: ReactNode;
  options: { value: T; label: ReactNode }[];
  value: T | undefined;
  onChoose: (value: T) => void;
  disabled?: boolean;
  name: string;
}) {
  return (
    <div className="space-y-2">
      <p className="text-sm font-medium text-slate-700 dark:text-slate-200">{label}</p>
      <div role="group" aria-label={typeof label === 'string' ? label : undefined} className="flex flex-wrap gap-2">
        {options.map((o) => {
          const chosen = o.value === value;
          return (
            <button
              key={String(o.value)}
              type="button"
              data-choice={`${name}-${o.value}`}
              aria-pressed={chosen}
              disabled={disabled}
              onClick={() => onChoose(o.value)}
              className={cn(
                'h-8 rounded-md border px-3 text-sm font-medium outline-none transition-colors',
                'focus-visible:ring-2 focus-visible:ring-blue-500 disabled:cursor-not-allowed disabled:opacity-50',
                chosen
                  ? 'border-blue-600 bg-blue-600 text-white shadow-sm dark:border-blue-500 dark:bg-blue-600'
                  : 'border-slate-300 bg-white text-slate-700 hover:bg-slate-50 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-200 dark:hover:bg-slate-700',
              )}
            >
              {o.label}
            </button>
          );
        })}
      </div>
    </div>
  );
}

/** A progress bar filled to a whole percentage. */
export function ProgressBar({ percent, className }: { percent: number; className?: string }) {
  return (
    <div
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
      className={cn('h-2 overflow-hidden rounded-full bg-slate-200 dark:bg-slate-700', className)}
    >
      <div className="h-full rounded-full bg-blue-600 dark:bg-blue-500" style={{ width: `${percent}%` }} />
    </div>
  );
}

/** The chosen file's name beside its chooser button. */
export function ChosenFile({ name, path }: { name: string | null; path: string | null }) {
  if (!name) return null;
  return (
    <span data-testid="chosen-file" title={path ?? undefined} className="min-w-0 truncate text-sm text-slate-700 dark:text-slate-200">
      {name}
    </span>
  );
}
