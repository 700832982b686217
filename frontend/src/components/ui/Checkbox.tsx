import { Check } from 'lucide-react';
import { cn } from '../../lib/utils';

export interface CheckboxProps {
  checked: boolean;
  onCheckedChange?: (checked: boolean) => void;
  disabled?: boolean;
  label?: string;
  className?: string;
}

/** A drawn checkbox (the native one cannot follow the dark theme everywhere). */
export function Checkbox({ checked, onCheckedChange, disabled, label, className }: CheckboxProps) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={(e) => {
        e.stopPropagation();
        onCheckedChange?.(!checked);
      }}
      className={cn(
        'inline-flex h-4 w-4 shrink-0 items-center justify-center rounded border transition-colors outline-none',
        'focus-visible:ring-2 focus-visible:ring-blue-500 disabled:cursor-not-allowed disabled:opacity-50',
        checked
          ? 'border-blue-600 bg-blue-600 text-white'
          : 'border-slate-400 bg-white dark:border-slate-500 dark:bg-slate-800',
        className,
      )}
    >
      {checked && <Check aria-hidden className="h-3 w-3" strokeWidth={3} />}
    </button>
  );
}
