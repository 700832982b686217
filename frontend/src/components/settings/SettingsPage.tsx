import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { cn } from '../../lib/utils';

/** The column every settings page is drawn in. */
export function SettingsPage({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={cn('mx-auto w-full max-w-3xl space-y-6 p-6', className)}>{children}</div>;
}

/** A card heading with its icon. */
export function IconTitle({ icon: Icon, children }: { icon: LucideIcon; children: ReactNode }) {
  return (
    <span className="flex items-center gap-2">
      <Icon aria-hidden className="h-5 w-5 shrink-0 text-blue-600 dark:text-blue-400" />
      <span>{children}</span>
    </span>
  );
}
