import type { ReactNode } from 'react';

/** A page whose content comes later: its title, and whatever the caller already has. */
export function PlaceholderPage({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="p-6">
      <h1 className="text-2xl font-semibold text-slate-900 dark:text-slate-100">{title}</h1>
      {children}
    </section>
  );
}
