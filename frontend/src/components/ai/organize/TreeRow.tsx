import { ChevronRight, Folder, FolderOpen, Link2 } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../../lib/utils';

/** Left padding of a tree row: 16 pixels a level plus 8. */
export const rowIndent = (depth: number) => depth * 16 + 8;

/**
 * One line of the picker's and the preview's trees: the expand toggle (or its space), an optional
 * control, the folder or link icon and the title, which never pushes the rest out of the row.
 */
export function TreeRow({
  depth,
  isFolder,
  title,
  expandable,
  open,
  onToggleOpen,
  control,
  after,
  highlighted,
  onClickTitle,
  testId,
  nodeId,
}: {
  depth: number;
  isFolder: boolean;
  title: string;
  expandable: boolean;
  open: boolean;
  onToggleOpen?: () => void;
  control?: ReactNode;
  after?: ReactNode;
  highlighted?: boolean;
  onClickTitle?: () => void;
  testId: string;
  nodeId?: string;
}) {
  const { t } = useTranslation('bookmarks');
  const Icon = isFolder ? (open && expandable ? FolderOpen : Folder) : Link2;
  return (
    <div
      data-testid={testId}
      data-node-id={nodeId}
      data-depth={depth}
      style={{ paddingLeft: rowIndent(depth) }}
      className={cn(
        'flex h-8 min-w-0 items-center gap-1.5 rounded-md pr-2 text-sm transition-colors',
        highlighted
          ? 'bg-blue-50 text-slate-900 dark:bg-blue-500/10 dark:text-slate-100'
          : 'text-slate-700 hover:bg-slate-50 dark:text-slate-300 dark:hover:bg-slate-800/80',
      )}
    >
      {expandable ? (
        <button
          type="button"
          aria-label={open ? t('sidebar.collapse') : t('sidebar.expand')}
          aria-expanded={open}
          onClick={onToggleOpen}
          className="flex h-5 w-5 shrink-0 items-center justify-center rounded text-slate-400 hover:bg-slate-200 hover:text-slate-700 dark:hover:bg-slate-700 dark:hover:text-slate-200"
        >
          <ChevronRight aria-hidden className={cn('h-3.5 w-3.5 transition-transform', open && 'rotate-90')} />
        </button>
      ) : (
        <span aria-hidden className="w-5 shrink-0" />
      )}
      {control}
      <Icon
        aria-hidden
        className={cn('h-4 w-4 shrink-0', isFolder ? 'text-amber-500' : 'text-slate-400 dark:text-slate-500')}
      />
      <span
        title={title}
        onClick={onClickTitle}
        className={cn('min-w-0 truncate', isFolder && 'font-medium', onClickTitle && 'cursor-pointer select-none')}
      >
        {title}
      </span>
      {after}
    </div>
  );
}
