import { GripVertical, Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LocalApiClient } from '../../lib/api/client';
import { cn } from '../../lib/utils';
import { useSpaceStore } from '../../stores/space';
import { Modal } from '../ui';
import { moveItem } from './reorder';
import { LIST_FALLBACK_ICON, NEW_SPACE_COLOR } from './spaceChoices';

const iconButton =
  'rounded-md p-1.5 text-slate-400 outline-none hover:bg-slate-100 hover:text-slate-700 focus-visible:ring-2 focus-visible:ring-blue-500 dark:hover:bg-slate-700 dark:hover:text-slate-100';

/** Lists the spaces for editing, deleting and reordering by drag. */
export function SpaceManageDialog() {
  const { t } = useTranslation('spaces');
  const open = useSpaceStore((s) => s.manageDialogOpen);
  const setOpen = useSpaceStore((s) => s.setManageDialogOpen);
  const spaces = useSpaceStore((s) => s.spaces);
  const reorderSpacesInList = useSpaceStore((s) => s.reorderSpacesInList);
  const openEditDialog = useSpaceStore((s) => s.openEditDialog);
  const openDeleteDialog = useSpaceStore((s) => s.openDeleteDialog);
  const [dragging, setDragging] = useState<string | null>(null);
  const [over, setOver] = useState<string | null>(null);

  const endDrag = () => {
    setDragging(null);
    setOver(null);
  };

  const drop = (e: React.DragEvent, target: number) => {
    e.preventDefault();
    const id = e.dataTransfer.getData('text/plain');
    endDrag();
    const current = useSpaceStore.getState().spaces;
    const from = current.findIndex((s) => s.id === id);
    if (from < 0 || from === target) return;
    const next = moveItem(current, from, target);
    reorderSpacesInList(next);
    LocalApiClient.reorderSpaces(next.map((s) => s.id)).catch((err: unknown) =>
      console.error('Failed to reorder spaces:', err),
    );
  };

  return (
    <Modal
      open={open}
      onClose={() => setOpen(false)}
      title={t('dialog.manage.title')}
      description={t('dialog.manage.description')}
      // The dialog itself takes the focus, not its close button; Tab then walks the rows.
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        (e.target as HTMLElement | null)?.focus();
      }}
    >
      <ul aria-label={t('dialog.manage.title')} className="max-h-80 space-y-1.5 overflow-y-auto p-0.5">
        {spaces.map((space, index) => (
          <li
            key={space.id}
            data-testid="space-row"
            draggable
            onDragStart={(e) => {
              e.dataTransfer.setData('text/plain', space.id);
              e.dataTransfer.effectAllowed = 'move';
              setDragging(space.id);
            }}
            onDragOver={(e) => {
              e.preventDefault();
              e.dataTransfer.dropEffect = 'move';
              if (over !== space.id) setOver(space.id);
            }}
            onDragLeave={(e) => {
              if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setOver((o) => (o === space.id ? null : o));
            }}
            onDrop={(e) => drop(e, index)}
            onDragEnd={endDrag}
            className={cn(
              'relative flex items-center gap-2 overflow-hidden rounded-lg border bg-white py-2 pl-3 pr-2 dark:bg-slate-800',
              over === space.id && dragging !== space.id
                ? 'border-blue-500 ring-2 ring-blue-500/40'
                : 'border-slate-200 dark:border-slate-700',
              dragging === space.id && 'opacity-40',
            )}
          >
            <span className="absolute inset-y-0 left-0 w-1" style={{ backgroundColor: space.color || NEW_SPACE_COLOR }} />
            <GripVertical aria-hidden className="h-4 w-4 shrink-0 cursor-grab text-slate-400" />
            <span className="text-lg">{space.icon || LIST_FALLBACK_ICON}</span>
            <span className="min-w-0 flex-1 truncate text-sm font-medium text-slate-800 dark:text-slate-100">{space.name}</span>
            {space.isDefault && (
              <span className="shrink-0 rounded-full bg-blue-100 px-2 py-0.5 text-xs font-medium text-blue-700 dark:bg-blue-900/50 dark:text-blue-200">
                {t('badge.default')}
              </span>
            )}
            <button
              type="button"
              className={iconButton}
              title={t('actions.edit')}
              aria-label={`${t('actions.edit')} ${space.name}`}
              onClick={() => openEditDialog(space)}
            >
              <Pencil className="h-4 w-4" />
            </button>
            {!space.isDefault && (
              <button
                type="button"
                className={cn(iconButton, 'hover:bg-red-50 hover:text-red-600 dark:hover:bg-red-900/30 dark:hover:text-red-400')}
                title={t('actions.delete')}
                aria-label={`${t('actions.delete')} ${space.name}`}
                onClick={() => openDeleteDialog(space)}
              >
                <Trash2 className="h-4 w-4" />
              </button>
            )}
          </li>
        ))}
      </ul>
      <button
        type="button"
        onClick={() => openEditDialog()}
        className="mt-3 flex w-full items-center justify-center gap-2 rounded-lg border border-dashed border-slate-300 py-2.5 text-sm font-medium text-slate-600 outline-none transition-colors hover:border-blue-400 hover:bg-blue-50/50 hover:text-blue-600 focus-visible:ring-2 focus-visible:ring-blue-500 dark:border-slate-600 dark:text-slate-300 dark:hover:border-blue-500 dark:hover:bg-blue-900/20 dark:hover:text-blue-300"
      >
        <Plus className="h-4 w-4" />
        {t('selector.createSpace')}
      </button>
    </Modal>
  );
}
