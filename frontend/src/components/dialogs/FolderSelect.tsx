import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { ChevronDown, ChevronRight, Folder, FolderX } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cn, toggled } from '../../lib/utils';
import type { FolderNode } from '../../lib/folders';
import { useSpaceStore } from '../../stores/space';
import { useFolderChoices } from '../../stores/folderList';
import { spaceGoneLine, useLeftSpace } from '../spaces/goneSpace';
import { findFolderTitle, folderRowIndent, offeredFolders, visibleFolderRows } from './folderTree';

export interface FolderSelectProps {
  /** The chosen folder; null is the top level of the space. */
  value: string | null;
  onChange: (folderId: string | null) => void;
  /** Folders not offered, nor anything below them. */
  excludedIds?: string[];
  label?: string;
  disabled?: boolean;
  /** The space whose folders are offered; the current one unless given. */
  spaceId?: string | null;
}

const rowClass =
  'flex cursor-pointer select-none items-center gap-1.5 rounded-md py-1.5 pr-2 text-sm text-slate-700 outline-none ' +
  'data-[highlighted]:bg-slate-100 dark:text-slate-200 dark:data-[highlighted]:bg-slate-700';
const chosenClass = 'bg-blue-50 font-medium text-blue-700 dark:bg-blue-900/40 dark:text-blue-200';

export function FolderSelect({ value, onChange, excludedIds = [], label, disabled = false, spaceId: given }: FolderSelectProps) {
  const { t } = useTranslation('bookmarks');
  const current = useSpaceStore((s) => s.currentSpaceId);
  const spaceId = given === undefined ? current : given;
  const [menuOpen, setMenuOpen] = useState(false);
  // A space the page has left has no folders to read or offer: the field says it went instead.
  const left = useLeftSpace(spaceId);
  const tree = useFolderChoices(spaceId, left === null, menuOpen);
  const [opened, setOpened] = useState<Set<string>>(new Set());
  const excludedKey = excludedIds.join('\n');

  const allFolders = tree ?? NONE;
  const offered = useMemo(
    () => offeredFolders(allFolders, new Set(excludedKey === '' ? [] : excludedKey.split('\n'))),
    [allFolders, excludedKey],
  );
  const rows = visibleFolderRows(offered, opened);
  const root = t('dialog.folderPicker.root');
  const shown = left
    ? spaceGoneLine(left, t)
    : tree === null
      ? t('common:status.loading')
      : value === null
        ? root
        : (findFolderTitle(allFolders, value) ?? root);
  const FieldIcon = left ? FolderX : Folder;
  const toggle = (id: string) => setOpened((prev) => toggled(prev, id));

  return (
    <div className="space-y-1.5">
      <span className="block text-sm font-medium text-slate-700 dark:text-slate-200">{label ?? t('form.saveToFolder')}</span>
      <DropdownMenu.Root modal={false} open={menuOpen} onOpenChange={setMenuOpen}>
        <DropdownMenu.Trigger
          disabled={disabled || tree === null || left !== null}
          data-testid="folder-select"
          className={cn(
            'flex h-9 w-full items-center gap-2 rounded-md border border-slate-300 bg-white px-3 text-left text-sm text-slate-900 shadow-sm outline-none',
            'focus-visible:border-blue-500 focus-visible:ring-2 focus-visible:ring-blue-500/30 disabled:cursor-not-allowed disabled:opacity-60',
            'dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100',
          )}
        >
          <FieldIcon aria-hidden className={cn('h-4 w-4 shrink-0', left ? 'text-slate-400' : 'text-amber-500')} />
          <span className={cn('min-w-0 flex-1 truncate', left && 'text-slate-500 dark:text-slate-400')}>{shown}</span>
          <ChevronDown aria-hidden className="h-4 w-4 shrink-0 text-slate-400" />
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content
            align="start"
            sideOffset={4}
            className="z-[80] max-h-64 w-[var(--radix-dropdown-menu-trigger-width)] overflow-y-auto rounded-lg border border-slate-200 bg-white p-1 shadow-xl dark:border-slate-700 dark:bg-slate-800"
          >
            <DropdownMenu.Item
              className={cn(rowClass, value === null && chosenClass)}
              style={{ paddingLeft: folderRowIndent(0) }}
              onSelect={() => onChange(null)}
            >
              <Folder aria-hidden className="h-4 w-4 shrink-0 text-amber-500" />
              <span className="truncate">{root}</span>
            </DropdownMenu.Item>
            {rows.length > 0 && <DropdownMenu.Separator className="my-1 h-px bg-slate-200 dark:bg-slate-700" />}
            {rows.map(({ node, depth, hasChildren, open }) => (
              <DropdownMenu.Item
                key={node.id}
                className={cn(rowClass, value === node.id && chosenClass)}
                style={{ paddingLeft: folderRowIndent(depth) }}
                onSelect={() => onChange(node.id)}
                onKeyDown={(e) => {
                  // Arrow right and left open and close a row's sub-folders, as in a tree.
                  if (hasChildren && ((e.key === 'ArrowRight' && !open) || (e.key === 'ArrowLeft' && open))) {
                    e.preventDefault();
                    toggle(node.id);
                  }
                }}
              >
                <FolderChevron show={hasChildren} open={open} onToggle={() => toggle(node.id)} />
                <Folder aria-hidden className="h-4 w-4 shrink-0 text-amber-500" />
                <span className="min-w-0 flex-1 truncate">{node.title}</span>
              </DropdownMenu.Item>
            ))}
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </div>
  );
}

const NONE: FolderNode[] = [];

/** The open/close control of a tree row; a click on it does nothing else. */
export function FolderChevron({ show, open, onToggle }: { show: boolean; open: boolean; onToggle: () => void }) {
  const { t } = useTranslation('bookmarks');
  if (!show) return <span aria-hidden className="w-4 shrink-0" />;
  const Icon = open ? ChevronDown : ChevronRight;
  return (
    <span
      role="button"
      aria-expanded={open}
      aria-label={t(open ? 'sidebar.collapse' : 'sidebar.expand')}
      data-testid="folder-chevron"
      className="-my-1 flex h-5 w-4 shrink-0 items-center justify-center rounded text-slate-400 hover:bg-slate-200 hover:text-slate-700 dark:hover:bg-slate-600 dark:hover:text-slate-100"
      onClick={(e) => {
        e.stopPropagation();
        e.preventDefault();
        onToggle();
      }}
    >
      <Icon className="h-3.5 w-3.5" />
    </span>
  );
}
