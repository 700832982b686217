import { Compass, House } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Link, useLocation } from 'react-router';
import { EmptyState } from '../components/ui';

/** Any address the app has no page for: says so, with the way back to the bookmarks. */
export function NotFoundPage() {
  const { t } = useTranslation('common');
  const { pathname } = useLocation();
  return (
    <EmptyState
      className="h-full"
      icon={Compass}
      title={<span role="heading" aria-level={1}>{t('notFound.title')}</span>}
      hint={<span className="break-all">{t('notFound.hint', { path: pathname })}</span>}
      action={
        <Link
          to="/"
          className="inline-flex h-8 items-center gap-1.5 rounded-md bg-blue-600 px-3 text-sm font-medium text-white shadow-sm outline-none hover:bg-blue-700 focus-visible:ring-2 focus-visible:ring-blue-500 focus-visible:ring-offset-1 dark:hover:bg-blue-500 dark:focus-visible:ring-offset-slate-900"
        >
          <House aria-hidden className="h-4 w-4" />
          {t('notFound.back')}
        </Link>
      }
    />
  );
}
