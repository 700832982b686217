import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { Check, ChevronDown, Plus, Settings } from 'lucide-react';
import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { LocalApiClient } from '../../lib/api/client';
import { cn } from '../../lib/utils';
import { selectCurrentSpace, useSpaceStore } from '../../stores/space';

export const DEFAULT_SPACE_ICON = '📚';
export const DEFAULT_SPACE_COLOR = '#3B82F6';

const itemClass =
  'flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 text-sm text-slate-700 outline-none data-[highlighted]:bg-slate-100 dark:text-slate-200 dark:data-[highlighted]:bg-slate-700';

export function SpaceSelector({ collapsed }: { collapsed: boolean }) {
  const { t } = useTranslation('spaces');
  const spaces = useSpaceStore((s) => s.spaces);
  const currentSpaceId = useSpaceStore((s) => s.currentSpaceId);
  const current = useSpaceStore(selectCurrentSpace);
  const setSpaces = useSpaceStore((s) => s.setSpaces);
  const setCurrentSpaceId = useSpaceStore((s) => s.setCurrentSpaceId);
  const openEditDialog = useSpaceStore((s) => s.openEditDialog);
  const setManageDialogOpen = useSpaceStore((s) => s.setManageDialogOpen);

  useEffect(() => {
    LocalApiClient.fetchSpaces().then(setSpaces, (err: unknown) => console.error('Failed to load spaces:', err));
  }, [setSpaces]);

  if (spaces.length === 0) {
    return (
      <div className={cn('flex h-10 items-center gap-2 px-2', collapsed && 'justify-center px-0')}>
        <span className="h-5 w-5 animate-pulse rounded bg-slate-300 dark:bg-slate-700" />
        {!collapsed && <span className="text-sm text-slate-500">{t('selector.loading')}</span>}
      </div>
    );
  }

  const name = current?.name ?? t('selector.selectSpace');
  const choose = (id: string) => {
    if (id === currentSpaceId) return;
    trackEvent(AnalyticsEvent.SPACE_SWITCHED);
    setCurrentSpaceId(id);
  };

  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger
        title={collapsed ? name : undefined}
        data-testid="space-selector"
        className={cn(
          'relative flex h-10 w-full items-center gap-2 overflow-hidden rounded-md bg-white pl-3 pr-2 text-sm shadow-sm hover:bg-slate-100 dark:bg-slate-800 dark:hover:bg-slate-700',
          collapsed && 'justify-center px-0',
        )}
      >
        <span
          className="absolute inset-y-0 left-0 w-[3px]"
          style={{ backgroundColor: current?.color || DEFAULT_SPACE_COLOR }}
        />
        <span>{current?.icon || DEFAULT_SPACE_ICON}</span>
        {!collapsed && (
          <>
            <span className="flex-1 truncate text-left font-medium text-slate-800 dark:text-slate-100">{name}</span>
            <ChevronDown className="h-4 w-4 text-slate-500" />
          </>
        )}
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="start"
          sideOffset={4}
          className="z-50 min-w-[180px] max-w-[20rem] rounded-md border border-slate-200 bg-white p-1 shadow-lg dark:border-slate-700 dark:bg-slate-800"
        >
          {spaces.map((space) => (
            <DropdownMenu.Item key={space.id} className={itemClass} onSelect={() => choose(space.id)}>
              <span className="h-4 w-[3px] rounded" style={{ backgroundColor: space.color || DEFAULT_SPACE_COLOR }} />
              <span>{space.icon || '📁'}</span>
              <span className="flex-1 truncate">{space.name}</span>
              {space.id === currentSpaceId && <Check className="h-4 w-4 text-blue-600" />}
            </DropdownMenu.Item>
          ))}
          <DropdownMenu.Separator className="my-1 h-px bg-slate-200 dark:bg-slate-700" />
          <DropdownMenu.Item className={itemClass} onSelect={() => openEditDialog()}>
            <Plus className="h-4 w-4" />
            {t('selector.createSpace')}
          </DropdownMenu.Item>
          <DropdownMenu.Item className={itemClass} onSelect={() => setManageDialogOpen(true)}>
            <Settings className="h-4 w-4" />
            {t('selector.manageSpaces')}
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
