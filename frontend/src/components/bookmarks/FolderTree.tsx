import { ChevronRight, Folder, FolderOpen } from 'lucide-react';
import { memo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../lib/utils';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { moveIntoFolder, showFolder } from './actions';
import type { FolderNode } from '../../lib/folders';
import { useDropTarget } from './useDropTarget';

/** The folders of the space; every row opens its folder on a click and takes dropped rows. */
export const FolderTree = memo(function FolderTree({ nodes }: { nodes: FolderNode[] }) {
  const { t } = useTranslation('bookmarks');
  return (
    <ul role="tree" aria-label={t('nav.folders')} className="flex flex-col gap-px">
      {nodes.map((node) => (
        <FolderRow key={node.id} node={node} depth={0} />
      ))}
    </ul>
  );
});

const FolderRow = memo(function FolderRow({ node, depth }: { node: FolderNode; depth: number }) {
  const { t } = useTranslation('bookmarks');
  const [open, setOpen] = useState(false);
  // Each row watches only whether it is the current one, so a change of folder redraws two rows.
  const current = useBookmarkViewStore((s) => s.viewMode === 'folder' && s.currentFolderId === node.id);
  const { isOver, handlers } = useDropTarget((ids) => {
    // A folder dropped on its own row stays where it is.
    if (ids.includes(node.id)) return;
    void moveIntoFolder(ids, node.id);
  });
  const hasChildren = node.children.length > 0;
  const Icon = current ? FolderOpen : Folder;
  const title = node.title || t('noTitle');

  // The item takes the focus (Tab reaches every row): Enter or Space opens the folder, the right and
  // left arrows open and close its sub-folders. The ring is drawn on the row, not round the sub-tree.
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') showFolder(node.id);
    else if (hasChildren && e.key === 'ArrowRight' && !open) setOpen(true);
    else if (hasChildren && e.key === 'ArrowLeft' && open) setOpen(false);
    else return;
    e.preventDefault();
  };

  return (
    <li
      role="treeitem"
      tabIndex={0}
      aria-label={title}
      aria-expanded={hasChildren ? open : undefined}
      aria-selected={current}
      onKeyDown={onKeyDown}
      className="rounded-md outline-none [&:focus-visible>div]:ring-2 [&:focus-visible>div]:ring-inset [&:focus-visible>div]:ring-blue-500"
    >
      <div
        {...handlers}
        data-folder-id={node.id}
        onClick={() => showFolder(node.id)}
        title={title}
        style={{ paddingLeft: depth * 16 + 8 }}
        className={cn(
          'group flex h-8 cursor-pointer select-none items-center gap-1 rounded-md pr-2 text-sm',
          current
            ? 'bg-blue-100 font-medium text-blue-700 dark:bg-blue-500/20 dark:text-blue-300'
            : 'text-slate-700 hover:bg-slate-200/70 dark:text-slate-300 dark:hover:bg-slate-800',
          isOver && 'ring-2 ring-inset ring-blue-500',
        )}
      >
        {hasChildren ? (
          <button
            type="button"
            // The row's arrows do this from the keyboard; one stop per row is enough for Tab.
            tabIndex={-1}
            aria-label={open ? t('sidebar.collapse') : t('sidebar.expand')}
            aria-expanded={open}
            onClick={(e) => {
              e.stopPropagation();
              setOpen((o) => !o);
            }}
            className="flex h-5 w-5 shrink-0 items-center justify-center rounded text-slate-400 hover:bg-slate-300/60 hover:text-slate-700 dark:hover:bg-slate-700 dark:hover:text-slate-200"
          >
            <ChevronRight aria-hidden className={cn('h-3.5 w-3.5 transition-transform', open && 'rotate-90')} />
          </button>
        ) : (
          <span className="w-5 shrink-0" />
        )}
        <Icon aria-hidden className={cn('h-4 w-4 shrink-0', current ? 'text-blue-600 dark:text-blue-400' : 'text-amber-500')} />
        <span className="min-w-0 flex-1 truncate pl-1">{title}</span>
      </div>
      {open && hasChildren && (
        <ul role="group" className="flex flex-col gap-px pt-px">
          {node.children.map((child) => (
            <FolderRow key={child.id} node={child} depth={depth + 1} />
          ))}
        </ul>
      )}
    </li>
  );
});
