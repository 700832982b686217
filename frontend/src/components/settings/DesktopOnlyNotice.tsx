import { Monitor, Settings } from 'lucide-react';
import { useTranslation } from 'react-i18next';

/** In place of a page that needs the desktop window, for a browser tab. */
export function DesktopOnlyNotice({ feature }: { feature: string }) {
  const { t } = useTranslation('settings');
  return (
    <div data-testid="desktop-only-notice" className="flex min-h-full items-center justify-center p-6">
      <div className="w-full max-w-md rounded-xl border border-slate-200 bg-white p-8 text-center shadow-sm dark:border-slate-700 dark:bg-slate-800/60">
        <div className="mx-auto flex h-14 w-14 items-center justify-center rounded-2xl bg-blue-50 dark:bg-blue-900/30">
          <Monitor aria-hidden className="h-7 w-7 text-blue-600 dark:text-blue-400" />
        </div>
        <h1 className="mt-4 text-lg font-semibold text-slate-900 dark:text-slate-100">{t('page.desktopOnly.title')}</h1>
        <p className="mt-2 text-sm leading-relaxed text-slate-600 dark:text-slate-300">
          {t('page.desktopOnly.featureDescription', { feature })}
        </p>
        <p className="mt-5 inline-flex items-center gap-2 rounded-lg bg-slate-100 px-3 py-2 text-sm text-slate-600 dark:bg-slate-900/60 dark:text-slate-300">
          <Settings aria-hidden className="h-4 w-4 shrink-0" />
          {t('page.desktopOnly.hint')}
        </p>
      </div>
    </div>
  );
}
