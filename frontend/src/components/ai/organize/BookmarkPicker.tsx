import { AlertTriangle, Bookmark, Sparkles, XCircle } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../../lib/utils';
import { Button, Checkbox, EmptyState, LoadingState } from '../../ui';
import { useViewport } from '../../bookmarks/virtual';
import { MAX_ORGANIZE_BOOKMARKS } from './organizeModel';
import type { PickerSelection } from './selection';
import { type OutlineRow, OutlineRows, type SpaceOutline } from './spaceOutline';
import { rowIndent, TreeRow } from './TreeRow';

interface PickerProps {
  /** null while the space's top level is on its way. */
  outline: SpaceOutline | null;
  outlineVersion: number;
  /** null while the outline is on its way. */
  selection: PickerSelection | null;
  /** A tick or select all waits for the folders beneath it. */
  selecting: boolean;
  onToggle: (id: string, isFolder: boolean) => void;
  onSelectAll: () => void;
  onClearAll: () => void;
  onNeedChildren: (folderIds: string[]) => void;
  onStart: () => void;
}

const NO_ROWS = new OutlineRows();

/** Height of one row (h-8) and the pixel between rows. */
const ROW_HEIGHT = 33;
/** Rows drawn beyond each edge of the visible part, in pixels. */
const OVERSCAN = 8 * ROW_HEIGHT;

/** The bookmarks and folders of the space to tick, the count of what is ticked, and Start. */
export function BookmarkPicker(props: PickerProps) {
  const { outline, outlineVersion, selection, selecting, onToggle, onNeedChildren, onStart } = props;
  const { t } = useTranslation(['ai', 'common']);
  // Levels 0 and 1 start open; a row's own choice is kept across reloads of the space.
  const [openChoice, setOpenChoice] = useState<ReadonlyMap<string, boolean>>(new Map());
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  // The rows for the window's height are drawn before the box is measured; measuring it at once
  // would lay the whole page out inside the commit that mounts the picker.
  const viewport = useViewport(scroller, { afterLayout: true });

  const rows = useMemo(
    () => (outline ? outline.layout((id, depth) => openChoice.get(id) ?? depth < 2) : NO_ROWS),
    // The outline changes in place; its version says when.
    [outline, outlineVersion, openChoice],
  );
  const bookmarkCount = selection?.bookmarkCount ?? 0;
  const selectedCount = selection?.size ?? 0;

  const start = Math.max(0, Math.floor((viewport.top - OVERSCAN) / ROW_HEIGHT));
  const end = Math.min(rows.length, Math.ceil((viewport.top + viewport.height + OVERSCAN) / ROW_HEIGHT));
  const shown = rows.slice(start, end);

  // The bookmarks of folders whose pending rows come into view are read.
  const wanted = [...new Set(shown.flatMap((r) => (r.kind === 'pending' ? [r.parent] : [])))].join('\n');
  useEffect(() => {
    if (wanted !== '') onNeedChildren(wanted.split('\n'));
  }, [wanted, onNeedChildren]);

  const toggleOpen = useCallback((id: string, open: boolean) => {
    setOpenChoice((prev) => new Map(prev).set(id, !open));
  }, []);

  const loading = outline === null;
  const overLimit = bookmarkCount > MAX_ORGANIZE_BOOKMARKS;
  const onlyEmpty = bookmarkCount === 0 && selectedCount > 0;
  const canStart = !loading && !selecting && selectedCount > 0 && bookmarkCount > 0 && !overLimit;

  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center justify-between gap-x-4 gap-y-1">
        <p className="text-sm font-medium text-slate-700 dark:text-slate-200">{t('organize.picker.instruction')}</p>
        <div className="flex items-center gap-1 text-sm">
          <LinkButton disabled={loading} onClick={props.onSelectAll}>
            {t('common:actions.selectAll')}
          </LinkButton>
          <span aria-hidden className="text-slate-300 dark:text-slate-600">
            |
          </span>
          <LinkButton disabled={loading} onClick={props.onClearAll}>
            {t('common:actions.clearAll')}
          </LinkButton>
        </div>
      </div>

      <div
        ref={setScroller}
        data-testid="organize-picker"
        aria-busy={selecting || undefined}
        className="h-[clamp(16rem,calc(100vh-24rem),40rem)] overflow-y-auto rounded-lg border border-slate-200 bg-white p-1 dark:border-slate-700 dark:bg-slate-900/40"
      >
        {loading ? (
          <LoadingState className="h-full" />
        ) : rows.length === 0 ? (
          <EmptyState icon={Bookmark} title={t('organize.picker.noBookmarks')} className="h-full" />
        ) : (
          <div role="tree" aria-multiselectable style={{ height: rows.length * ROW_HEIGHT, position: 'relative' }}>
            <div style={{ transform: `translateY(${start * ROW_HEIGHT}px)` }}>
              {shown.map((row) =>
                row.kind === 'pending' ? (
                  <PendingRow key={`${row.parent}…${row.index}`} depth={row.depth} />
                ) : (
                  <PickerRow
                    key={row.item.id}
                    row={row}
                    checked={selection?.has(row.item.id) ?? false}
                    onToggle={onToggle}
                    onToggleOpen={toggleOpen}
                  />
                ),
              )}
            </div>
          </div>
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
                ? t('organize.picker.emptyFolders', { count: selectedCount })
                : t('organize.picker.selected', { count: selectedCount, bookmarkCount })}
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

type NodeRow = Extract<OutlineRow, { kind: 'node' }>;

/** One node of the tree; drawn again only when its own tick, title or fold changes. */
const PickerRow = memo(
  function PickerRow({
    row,
    checked,
    onToggle,
    onToggleOpen,
  }: {
    row: NodeRow;
    checked: boolean;
    onToggle: (id: string, isFolder: boolean) => void;
    onToggleOpen: (id: string, open: boolean) => void;
  }) {
    const { t } = useTranslation('bookmarks');
    const { item, depth, expandable, open, inside } = row;
    const title = item.title || t('noTitle');
    const toggle = () => onToggle(item.id, item.isFolder);
    return (
      <div
        role="treeitem"
        aria-level={depth + 1}
        aria-selected={checked}
        aria-expanded={expandable ? open : undefined}
        className="mb-px"
      >
        <TreeRow
          testId="picker-row"
          nodeId={item.id}
          depth={depth}
          isFolder={item.isFolder}
          title={title}
          expandable={expandable}
          open={open}
          onToggleOpen={() => onToggleOpen(item.id, open)}
          highlighted={checked}
          onClickTitle={toggle}
          control={<Checkbox checked={checked} label={title} onCheckedChange={toggle} />}
          after={
            inside > 0 ? <span className="shrink-0 text-xs tabular-nums text-slate-400 dark:text-slate-500">({inside})</span> : null
          }
        />
      </div>
    );
  },
  (a, b) =>
    a.checked === b.checked &&
    a.onToggle === b.onToggle &&
    a.onToggleOpen === b.onToggleOpen &&
    a.row.item === b.row.item &&
    a.row.depth === b.row.depth &&
    a.row.expandable === b.row.expandable &&
    a.row.open === b.row.open &&
    a.row.inside === b.row.inside,
);

/** A bookmark whose folder is still being read: the room it will take. */
function PendingRow({ depth }: { depth: number }) {
  return (
    <div
      data-testid="picker-pending"
      aria-hidden
      style={{ paddingLeft: rowIndent(depth) }}
      className="mb-px flex h-8 items-center gap-1.5 pr-2"
    >
      <span className="w-5 shrink-0" />
      <span className="h-4 w-4 shrink-0 rounded border border-slate-200 dark:border-slate-700" />
      <span className="h-3 w-40 max-w-[50%] animate-pulse rounded bg-slate-100 dark:bg-slate-800" />
    </div>
  );
}
