import { FolderPlus, LayoutGrid, Link2, List, Pencil, Plus, Rows3, Table2, type LucideIcon } from 'lucide-react';
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { cn } from '../../lib/utils';
import { type ViewMode, useAppSettingsStore } from '../../stores/appSettings';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import type { Bookmark } from '../../types/models';
import { StrongText } from '../common/StrongText';
import { Button, ContextMenu, type MenuPosition } from '../ui';

// The view buttons' tooltips are the same in every language.
const MODES: { mode: ViewMode; icon: LucideIcon; tooltip: string }[] = [
  { mode: 'list', icon: List, tooltip: '列表视图' },
  { mode: 'grid', icon: LayoutGrid, tooltip: '网格视图' },
  { mode: 'compact', icon: Rows3, tooltip: '紧凑视图' },
  { mode: 'detail', icon: Table2, tooltip: '详细视图' },
];

export const VIEW_MODES: readonly ViewMode[] = MODES.map((m) => m.mode);

/** The mode of a context; a missing or unknown stored value shows the list. */
export function useDisplayMode(): ViewMode {
  const viewMode = useBookmarkViewStore((s) => s.viewMode);
  const stored = useAppSettingsStore((s) => s.displayModePreferences?.[viewMode]);
  return stored && VIEW_MODES.includes(stored) ? stored : 'list';
}

export function BookmarkToolbar({ items }: { items: Bookmark[] }) {
  const isEditMode = useBookmarkViewStore((s) => s.isEditMode);
  return (
    <div
      role="toolbar"
      className={cn(
        'flex h-12 shrink-0 items-center gap-2 border-b px-4 transition-colors',
        isEditMode
          ? 'border-blue-200 bg-blue-50 dark:border-blue-900 dark:bg-blue-950/40'
          : 'border-slate-200 dark:border-slate-800',
      )}
    >
      {isEditMode ? <EditBar items={items} /> : <NormalBar hasItems={items.length > 0} />}
    </div>
  );
}

function NormalBar({ hasItems }: { hasItems: boolean }) {
  const { t } = useTranslation(['bookmarks', 'common']);
  const { viewMode, currentFolderId, openAddDialog, enterEditMode } = useBookmarkViewStore(
    useShallow((s) => ({
      viewMode: s.viewMode,
      currentFolderId: s.currentFolderId,
      openAddDialog: s.openAddDialog,
      enterEditMode: s.enterEditMode,
    })),
  );
  const setDisplayMode = useAppSettingsStore((s) => s.setDisplayMode);
  const mode = useDisplayMode();
  const addButton = useRef<HTMLButtonElement>(null);
  const [menuAt, setMenuAt] = useState<MenuPosition | null>(null);

  return (
    <>
      <Button
        ref={addButton}
        variant="ghost"
        size="icon"
        title={t('common:actions.add')}
        aria-label={t('common:actions.add')}
        aria-haspopup="menu"
        aria-expanded={menuAt !== null}
        onClick={() => {
          const r = addButton.current?.getBoundingClientRect();
          setMenuAt(r ? { x: r.left, y: r.bottom + 4 } : { x: 0, y: 0 });
        }}
      >
        <Plus aria-hidden className="h-5 w-5" />
      </Button>
      <ContextMenu
        position={menuAt}
        onClose={() => setMenuAt(null)}
        label={t('common:actions.add')}
        entries={[
          {
            key: 'bookmark',
            label: t('toolbar.addBookmark'),
            icon: Link2,
            onSelect: () => openAddDialog('bookmark', currentFolderId),
          },
          {
            key: 'folder',
            label: t('toolbar.newFolder'),
            icon: FolderPlus,
            onSelect: () => openAddDialog('folder', currentFolderId),
          },
        ]}
      />
      {hasItems && (
        <Button
          variant="ghost"
          size="icon"
          title={t('common:actions.edit')}
          aria-label={t('common:actions.edit')}
          onClick={enterEditMode}
        >
          <Pencil aria-hidden className="h-4 w-4" />
        </Button>
      )}
      <div className="flex-1" />
      <div
        role="group"
        aria-label={t('toolbar.viewMode')}
        className="flex items-center gap-0.5 rounded-lg border border-slate-200 bg-slate-100/70 p-0.5 dark:border-slate-700 dark:bg-slate-800/70"
      >
        {MODES.map(({ mode: m, icon: Icon, tooltip }) => (
          <button
            key={m}
            type="button"
            title={tooltip}
            aria-label={t(`views.${m}`)}
            aria-pressed={mode === m}
            onClick={() => setDisplayMode(viewMode, m)}
            className={cn(
              'flex h-7 w-7 items-center justify-center rounded-md outline-none focus-visible:ring-2 focus-visible:ring-blue-500',
              mode === m
                ? 'bg-white text-blue-600 shadow-sm dark:bg-slate-600 dark:text-white'
                : 'text-slate-500 hover:text-slate-800 dark:text-slate-400 dark:hover:text-slate-100',
            )}
          >
            <Icon aria-hidden className="h-4 w-4" />
          </button>
        ))}
      </div>
    </>
  );
}

function EditBar({ items }: { items: Bookmark[] }) {
  const { t } = useTranslation(['bookmarks', 'common']);
  const { selectedIds, openFolderPicker, openDeleteDialog, exitEditMode } = useBookmarkViewStore(
    useShallow((s) => ({
      selectedIds: s.selectedIds,
      openFolderPicker: s.openFolderPicker,
      openDeleteDialog: s.openDeleteDialog,
      exitEditMode: s.exitEditMode,
    })),
  );
  // Only what the list shows counts: a reload may have taken a selected item out of it, and the
  // actions must never reach an item that is not on screen.
  const selected = useMemo(() => {
    const byId = new Map(items.map((b) => [b.id, b]));
    return selectedIds.flatMap((id) => byId.get(id) ?? []);
  }, [items, selectedIds]);
  const none = selected.length === 0;
  return (
    <>
      <span data-testid="selection-count" className="text-sm text-slate-700 dark:text-slate-200">
        <StrongText i18nKey="bookmarks:toolbar.selected" count={selected.length} />
      </span>
      <div className="flex-1" />
      <Button size="sm" disabled={none} onClick={() => openFolderPicker(selected.map((b) => b.id))}>
        {t('toolbar.moveTo')}
      </Button>
      <Button size="sm" variant="danger" disabled={none} onClick={() => openDeleteDialog(selected)}>
        {t('common:actions.delete')}
      </Button>
      <Button size="sm" variant="ghost" onClick={exitEditMode}>
        {t('common:actions.cancel')}
      </Button>
    </>
  );
}
