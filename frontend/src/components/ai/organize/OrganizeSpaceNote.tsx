import { Layers } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { OrganizeStep } from './organizeModel';

/**
 * Past the picker, while another space is chosen in the header: the space whose bookmarks the page
 * analyses, previews and applies, and what to do to organise the one chosen.
 */
export function OrganizeSpaceNote({
  step,
  name,
  current,
}: {
  step: Exclude<OrganizeStep, 'select'>;
  name: string;
  current: string;
}) {
  const { t } = useTranslation('ai');
  return (
    <p
      role="status"
      data-testid="organize-space-note"
      className="mb-4 flex items-start gap-2 rounded-lg border border-amber-200 bg-amber-50 px-4 py-3 text-sm text-amber-900 dark:border-amber-800/60 dark:bg-amber-900/20 dark:text-amber-100"
    >
      <Layers aria-hidden className="mt-0.5 h-4 w-4 shrink-0" />
      <span className="min-w-0 break-words">{t(`organize.spaceNote.${step}`, { name, current })}</span>
    </p>
  );
}
