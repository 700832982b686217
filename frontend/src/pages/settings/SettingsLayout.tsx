import { useTranslation } from 'react-i18next';
import { NavLink, Outlet } from 'react-router';
import { cn } from '../../lib/utils';

export const SETTINGS_PAGES = [
  { path: 'browser', label: 'nav.browser' },
  { path: 'startup', label: 'nav.startup' },
  { path: 'language', label: 'nav.language' },
  { path: 'ai', label: 'nav.aiConfig' },
  { path: 'backup', label: 'nav.backup' },
  { path: 'import', label: 'nav.import' },
  { path: 'export', label: 'nav.export' },
  { path: 'support', label: 'nav.support' },
  { path: 'help', label: 'nav.help' },
  { path: 'about', label: 'nav.about' },
] as const;

// A plain list of the settings pages until the full settings navigation lands.
export function SettingsLayout() {
  const { t } = useTranslation('settings');
  return (
    <div className="flex h-full">
      <nav aria-label="settings" className="w-56 shrink-0 border-r border-slate-200 p-3 dark:border-slate-800">
        <ul className="space-y-1">
          {SETTINGS_PAGES.map(({ path, label }) => (
            <li key={path}>
              <NavLink
                to={path}
                className={({ isActive }) =>
                  cn(
                    'block rounded-md px-3 py-1.5 text-sm',
                    isActive
                      ? 'bg-blue-50 font-medium text-blue-600 dark:bg-blue-900/40 dark:text-blue-300'
                      : 'text-slate-700 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800',
                  )
                }
              >
                {t(label)}
              </NavLink>
            </li>
          ))}
        </ul>
      </nav>
      <div className="min-w-0 flex-1 overflow-auto">
        <Outlet />
      </div>
    </div>
  );
}

export function SettingsPlaceholder({ label }: { label: (typeof SETTINGS_PAGES)[number]['label'] }) {
  const { t } = useTranslation('settings');
  return (
    <section className="p-6">
      <h1 className="text-2xl font-semibold text-slate-900 dark:text-slate-100">{t(label)}</h1>
    </section>
  );
}
