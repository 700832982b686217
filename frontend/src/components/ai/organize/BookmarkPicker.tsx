import { AlertTriangle, Bookmark, Sparkles, XCircle } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LocalApiClient } from '../../../lib/api/client';
import { cn } from '../../../lib/utils';
import { useAppSettingsStore } from '../../../stores/appSettings';
import type { BookmarkWithChildren } from '../../../types/models';
import { Button, Checkbox, EmptyState, LoadingState } from '../../ui';
import { allIds, countBookmarksIn, countSelectedBookmarks, MAX_ORGANIZE_BOOKMARKS, toggleSelection } from './organizeModel';
import { TreeRow } from './TreeRow';

interface PickerProps {
  spaceId: string | null;
  selectedIds: string[];
  onChange: (ids: string[]) => void;
  onStart: () => void;
}

/** The bookmarks and folders of the space to tick, the count of what is ticked, and Start. */
export function BookmarkPicker({ spaceId, selectedIds, onChange, onStart }: PickerProps) {
  const { t } = useTranslation(['ai', 'common']);
  const [tree, setTree] = useState<BookmarkWithChildren[]>([]);
  const [loading, setLoading] = useState(true);
  // An apply moves bookmarks; the next round picks from the new arrangement.
  const refreshTrigger = useAppSettingsStore((s) => s.bookmarkRefreshTrigger);

  useEffect(() => {
    // Without a space there is nothing to load; the spinner stays.
    if (!spaceId) return;
    let stale = false;
    setLoading(true);
    LocalApiClient.getBookmarkTree(spaceId, null)
      .then(
        (loaded) => {
          if (!stale) setTree(loaded);
        },
        (err: unknown) => {
          console.error('Failed to load bookmark tree:', err);
          if (!stale) setTree([]);
        },
      )
      .finally(() => {
        if (!stale) setLoading(false);
      });
    return () => {
      stale = true;
    };
  }, [spaceId, refreshTrigger]);

  const selected = useMemo(() => new Set(selectedIds), [selectedIds]);
  const bookmarkCount = useMemo(() => countSelectedBookmarks(tree, selectedIds), [tree, selectedIds]);
  const toggle = (node: BookmarkWithChildren) => onChange(toggleSelection(selectedIds, node));

  const overLimit = bookmarkCount > MAX_ORGANIZE_BOOKMARKS;
  const onlyEmpty = bookmarkCount === 0 && selectedIds.length > 0;
  const canStart = !loading && selectedIds.length > 0 && bookmarkCount > 0 && !overLimit;

  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center justify-between gap-x-4 gap-y-1">
        <p className="text-sm font-medium text-slate-700 dark:text-slate-200">{t('organize.picker.instruction')}</p>
        <div className="flex items-center gap-1 text-sm">
          <LinkButton disabled={loading} onClick={() => onChange(allIds(tree))}>
            {t('common:actions.selectAll')}
          </LinkButton>
          <span aria-hidden className="text-slate-300 dark:text-slate-600">
            |
          </span>
          <LinkButton disabled={loading} onClick={() => onChange([])}>
            {t('common:actions.clearAll')}
          </LinkButton>
        </div>
      </div>

      <div
        data-testid="organize-picker"
        className="h-[clamp(16rem,calc(100vh-24rem),40rem)] overflow-y-auto rounded-lg border border-slate-200 bg-white p-1 dark:border-slate-700 dark:bg-slate-900/40"
      >
        {loading ? (
          <LoadingState className="h-full" />
        ) : tree.length === 0 ? (
          <EmptyState icon={Bookmark} title={t('organize.picker.noBookmarks')} className="h-full" />
        ) : (
          <PickerNodes nodes={tree} depth={0} selected={selected} onToggle={toggle} />
        )}
      </div>

      <div className="flex flex-wrap items-center justify-between gap-3 border-t border-slate-100 pt-3 dark:border-slate-700/60">
        <p
          data-testid="picker-footer"
          data-tone={overLimit ? 'limit' : onlyEmpty ? 'empty' : 'count'}
          className={cn(
            'flex min-w-0 items-center gap-1.5 text-sm',
            overLimit
              ? 'font-medium text-red-600 dark:text-red-400'
              : onlyEmpty
                ? 'font-medium text-amber-600 dark:text-amber-400'
                : 'text-slate-600 dark:text-slate-300',
          )}
        >
          {overLimit && <XCircle aria-hidden className="h-4 w-4 shrink-0" />}
          {onlyEmpty && <AlertTriangle aria-hidden className="h-4 w-4 shrink-0" />}
          <span>
            {overLimit
              ? t('organize.picker.exceededLimit', { count: bookmarkCount, max: MAX_ORGANIZE_BOOKMARKS })
              : onlyEmpty
                ? t('organize.picker.emptyFolders', { count: selectedIds.length })
                : t('organize.picker.selected', { count: selectedIds.length, bookmarkCount })}
          </span>
        </p>
        <Button variant="primary" disabled={!canStart} onClick={onStart}>
          <Sparkles aria-hidden className="h-4 w-4" />
          {t('organize.picker.startAnalysis')}
        </Button>
      </div>
    </div>
  );
}

function LinkButton({ disabled, onClick, children }: { disabled: boolean; onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      className="rounded px-1 font-medium text-blue-600 outline-none hover:underline focus-visible:ring-2 focus-visible:ring-blue-500 disabled:cursor-not-allowed disabled:opacity-50 dark:text-blue-400"
    >
      {children}
    </button>
  );
}

interface NodesProps {
  nodes: BookmarkWithChildren[];
  depth: number;
  selected: Set<string>;
  onToggle: (node: BookmarkWithChildren) => void;
}

function PickerNodes({ nodes, depth, selected, onToggle }: NodesProps) {
  return (
    <ul role={depth === 0 ? 'tree' : 'group'} className="flex flex-col gap-px">
      {nodes.map((node) => (
        <PickerNode key={node.id} node={node} depth={depth} selected={selected} onToggle={onToggle} />
      ))}
    </ul>
  );
}

function PickerNode({
  node,
  depth,
  selected,
  onToggle,
}: {
  node: BookmarkWithChildren;
  depth: number;
  selected: Set<string>;
  onToggle: (node: BookmarkWithChildren) => void;
}) {
  const { t } = useTranslation('bookmarks');
  const [open, setOpen] = useState(depth < 2);
  const expandable = node.isFolder && node.children.length > 0;
  const isSelected = selected.has(node.id);
  const inside = useMemo(() => (node.isFolder ? countBookmarksIn(node.children) : 0), [node]);
  const title = node.title || t('noTitle');
  return (
    <li role="treeitem" aria-selected={isSelected} aria-expanded={expandable ? open : undefined}>
      <TreeRow
        testId="picker-row"
        nodeId={node.id}
        depth={depth}
        isFolder={node.isFolder}
        title={title}
        expandable={expandable}
        open={open}
        onToggleOpen={() => setOpen((o) => !o)}
        highlighted={isSelected}
        onClickTitle={() => onToggle(node)}
        control={<Checkbox checked={isSelected} label={title} onCheckedChange={() => onToggle(node)} />}
        after={
          inside > 0 ? (
            <span className="shrink-0 text-xs tabular-nums text-slate-400 dark:text-slate-500">({inside})</span>
          ) : null
        }
      />
      {expandable && open && <PickerNodes nodes={node.children} depth={depth + 1} selected={selected} onToggle={onToggle} />}
    </li>
  );
}
