import { Copy, ExternalLink, FolderInput, Pencil, Trash2 } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { openExternal } from '../../lib/external';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import type { Bookmark } from '../../types/models';
import { ContextMenu, type MenuEntry, type MenuPosition } from '../ui';

/** Writes text to the clipboard; the older copy command stands in where the clipboard API is missing. */
async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    return;
  } catch {
    // Falls through to the copy command.
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  try {
    document.execCommand('copy');
  } finally {
    area.remove();
  }
}

export interface ContextMenuTarget {
  item: Bookmark;
  at: MenuPosition;
}

export function BookmarkContextMenu({ target, onClose }: { target: ContextMenuTarget | null; onClose: () => void }) {
  const { t } = useTranslation(['common', 'bookmarks']);
  const view = useBookmarkViewStore.getState;
  const item = target?.item;
  const entries: MenuEntry[] = [];
  if (item?.url) {
    const url = item.url;
    entries.push(
      { key: 'open', label: t('actions.openLink'), icon: ExternalLink, onSelect: () => void openExternal(url) },
      {
        key: 'copy',
        label: t('actions.copyLink'),
        icon: Copy,
        onSelect: () => void copyText(url).catch((err) => console.error(err)),
      },
      { kind: 'separator', key: 'sep-link' },
    );
  }
  if (item) {
    entries.push(
      { key: 'edit', label: t('actions.edit'), icon: Pencil, onSelect: () => view().openEditDialog(item) },
      { key: 'move', label: t('bookmarks:toolbar.moveTo'), icon: FolderInput, onSelect: () => view().openFolderPicker([item.id]) },
      { kind: 'separator', key: 'sep-delete' },
      { key: 'delete', label: t('actions.delete'), icon: Trash2, danger: true, onSelect: () => view().openDeleteDialog([item]) },
    );
  }
  return <ContextMenu position={target?.at ?? null} entries={entries} onClose={onClose} label={item?.title} />;
}
