import { Lock } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { NavLink, useMatch } from 'react-router';
import { useAppInfo } from '../../hooks/useAppInfo';
import { isDesktop } from '../../lib/desktop';
import { cn } from '../../lib/utils';
import { Tooltip } from '../ui';
import { SETTINGS_GROUPS, type SettingsEntry } from './settingsNav';

function EntryLink({ entry, locked }: { entry: SettingsEntry; locked: boolean }) {
  const { t } = useTranslation('settings');
  // The class is worked out here, not by NavLink: the tooltip's trigger merges class names as text.
  const isActive = useMatch(`/settings/${entry.path}`) !== null;
  const Icon = entry.icon;
  const link = (
    <NavLink
      to={entry.path}
      data-entry={entry.path}
      data-locked={locked || undefined}
      className={cn(
        'flex items-center gap-2.5 rounded-md px-3 py-2 text-sm transition-colors',
        isActive
          ? 'bg-blue-50 font-medium text-blue-700 dark:bg-blue-900/40 dark:text-blue-200'
          : 'text-slate-700 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800',
        locked && !isActive && 'opacity-55',
      )}
    >
      <Icon aria-hidden className="h-4 w-4 shrink-0" />
      <span className="min-w-0 flex-1 truncate">{t(entry.label)}</span>
      {locked && <Lock aria-hidden className="h-3.5 w-3.5 shrink-0 text-slate-400 dark:text-slate-500" />}
    </NavLink>
  );
  return locked ? (
    <Tooltip content={t('nav.desktopOnlyTip')} side="right">
      {link}
    </Tooltip>
  ) : (
    link
  );
}

export function SettingsSidebar() {
  const { t } = useTranslation('settings');
  const info = useAppInfo();

  return (
    <nav
      aria-label={t('page.title')}
      className="flex w-56 shrink-0 flex-col border-r border-slate-200 bg-white dark:border-slate-800 dark:bg-slate-900"
    >
      <div className="flex-1 space-y-5 overflow-y-auto px-3 py-4">
        {SETTINGS_GROUPS.map((group) => (
          <div key={group.heading}>
            <h2 className="mb-1.5 px-3 text-xs font-semibold uppercase tracking-wider text-slate-400 dark:text-slate-500">
              {t(group.heading)}
            </h2>
            <ul className="space-y-0.5">
              {group.entries.map((entry) => (
                <li key={entry.path}>
                  <EntryLink entry={entry} locked={!isDesktop && entry.desktopOnly} />
                </li>
              ))}
            </ul>
          </div>
        ))}
      </div>
      {info && (
        <div
          data-testid="settings-version"
          className="flex items-center gap-2 border-t border-slate-200 px-6 py-3 text-xs text-slate-400 dark:border-slate-800 dark:text-slate-500"
        >
          <span>v{info.version}</span>
          {info.isDev && <DevBadge />}
        </div>
      )}
    </nav>
  );
}

export function DevBadge() {
  return (
    <span className="rounded bg-amber-100 px-1.5 py-0.5 text-[10px] font-semibold leading-none text-amber-700 dark:bg-amber-900/50 dark:text-amber-300">
      DEV
    </span>
  );
}
