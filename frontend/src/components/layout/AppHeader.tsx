import { ExternalLink } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useHttpPort } from '../../hooks/useHttpPort';
import { openExternal } from '../../lib/external';
import { cn } from '../../lib/utils';
import { useAppSettingsStore } from '../../stores/appSettings';
import { SearchBox } from '../search/SearchBox';
import { ThemeMenu } from './ThemeMenu';

export function AppHeader() {
  const { t } = useTranslation('common');
  const collapsed = useAppSettingsStore((s) => s.sidebarCollapsed);
  const port = useHttpPort();

  return (
    <header className="flex h-14 shrink-0 items-center border-b border-slate-200 bg-white dark:border-slate-800 dark:bg-slate-900">
      <div className={cn('flex shrink-0 items-center px-4 transition-[width] duration-200', collapsed ? 'w-16' : 'w-44')}>
        {!collapsed && <span className="text-lg font-bold text-blue-600 dark:text-blue-400">Quorvelline</span>}
      </div>
      <div className="flex min-w-0 flex-1 justify-center px-4">
        <SearchBox />
      </div>
      <div className="flex shrink-0 items-center gap-1 px-3">
        <button
          type="button"
          aria-label={t('actions.openInBrowser')}
          title={t('actions.openInBrowser')}
          className="rounded-md p-2 text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800"
          onClick={() => void openExternal(`http://127.0.0.1:${port}`)}
        >
          <ExternalLink className="h-5 w-5" />
        </button>
        <ThemeMenu />
      </div>
    </header>
  );
}
