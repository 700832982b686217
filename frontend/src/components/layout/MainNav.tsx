import { Bookmark, Bot, PanelLeftClose, PanelLeftOpen, Settings } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Link, useLocation } from 'react-router';
import { cn } from '../../lib/utils';
import { useAppSettingsStore } from '../../stores/appSettings';
import { SpaceSelector } from '../spaces/SpaceSelector';

const ENTRIES = [
  { path: '/', label: 'bookmarks:nav.bookmarks', icon: Bookmark, active: (p: string) => p === '/' },
  { path: '/ai', label: 'ai:page.title', icon: Bot, active: (p: string) => p === '/ai' },
  {
    path: '/settings',
    label: 'settings:page.title',
    icon: Settings,
    active: (p: string) => p === '/settings' || p.startsWith('/settings/'),
  },
];

export function MainNav() {
  const { t } = useTranslation(['bookmarks', 'ai', 'settings']);
  const { pathname } = useLocation();
  const collapsed = useAppSettingsStore((s) => s.sidebarCollapsed);
  const toggleSidebar = useAppSettingsStore((s) => s.toggleSidebar);

  return (
    <nav
      aria-label="main"
      className={cn(
        'flex shrink-0 flex-col border-r border-slate-200 bg-slate-50 transition-[width] duration-200 dark:border-slate-800 dark:bg-slate-900',
        collapsed ? 'w-16' : 'w-44',
      )}
    >
      <div className="p-2">
        <SpaceSelector collapsed={collapsed} />
      </div>
      <ul className="flex flex-1 flex-col gap-1 px-2">
        {ENTRIES.map(({ path, label, icon: Icon, active }) => {
          const isActive = active(pathname);
          return (
            <li key={path}>
              <Link
                to={path}
                title={collapsed ? t(label) : undefined}
                aria-current={isActive ? 'page' : undefined}
                className={cn(
                  'flex items-center gap-3 rounded-md px-3 py-2 text-sm font-medium',
                  collapsed && 'justify-center px-0',
                  isActive
                    ? 'bg-blue-600 text-white'
                    : 'text-slate-700 hover:bg-slate-200 dark:text-slate-300 dark:hover:bg-slate-800',
                )}
              >
                <Icon className="h-5 w-5 shrink-0" />
                {!collapsed && <span className="truncate">{t(label)}</span>}
              </Link>
            </li>
          );
        })}
      </ul>
      <div className="border-t border-slate-200 p-2 dark:border-slate-800">
        <button
          type="button"
          onClick={toggleSidebar}
          title={collapsed ? t('sidebar.expand') : undefined}
          aria-label={collapsed ? t('sidebar.expand') : t('sidebar.collapse')}
          className={cn(
            'flex w-full items-center gap-3 rounded-md px-3 py-2 text-sm text-slate-600 hover:bg-slate-200 dark:text-slate-400 dark:hover:bg-slate-800',
            collapsed && 'justify-center px-0',
          )}
        >
          {collapsed ? <PanelLeftOpen className="h-5 w-5" /> : <PanelLeftClose className="h-5 w-5" />}
          {!collapsed && <span>{t('sidebar.collapse')}</span>}
        </button>
      </div>
    </nav>
  );
}
