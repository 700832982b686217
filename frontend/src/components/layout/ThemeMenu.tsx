import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { ChevronDown, Monitor, Moon, Sun } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { isDarkTheme, useSystemPrefersDark } from '../../hooks/useTheme';
import { cn } from '../../lib/utils';
import { type Theme, useAppSettingsStore } from '../../stores/appSettings';

const OPTIONS: { value: Theme; icon: typeof Sun; label: string }[] = [
  { value: 'light', icon: Sun, label: 'theme.light' },
  { value: 'dark', icon: Moon, label: 'theme.dark' },
  { value: 'system', icon: Monitor, label: 'theme.system' },
];

export function ThemeMenu() {
  const { t } = useTranslation('common');
  const theme = useAppSettingsStore((s) => s.theme);
  const setTheme = useAppSettingsStore((s) => s.setTheme);
  const systemDark = useSystemPrefersDark();
  const Icon = isDarkTheme(theme, systemDark) ? Moon : Sun;

  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger
        aria-label={t('theme.switchTheme')}
        title={t('theme.switchTheme')}
        className="flex items-center gap-0.5 rounded-md p-2 text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800"
      >
        <Icon className="h-5 w-5" />
        <ChevronDown className="h-3 w-3" />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          sideOffset={4}
          className="z-50 min-w-[9rem] rounded-md border border-slate-200 bg-white p-1 shadow-lg dark:border-slate-700 dark:bg-slate-800"
        >
          {OPTIONS.map(({ value, icon: RowIcon, label }) => (
            <DropdownMenu.Item
              key={value}
              data-theme-option={value}
              onSelect={() => setTheme(value)}
              className={cn(
                'flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 text-sm outline-none',
                'text-slate-700 data-[highlighted]:bg-slate-100 dark:text-slate-200 dark:data-[highlighted]:bg-slate-700',
                value === theme && 'bg-blue-50 font-medium text-blue-600 dark:bg-blue-900/40 dark:text-blue-300',
              )}
            >
              <RowIcon className="h-4 w-4" />
              {t(label)}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
