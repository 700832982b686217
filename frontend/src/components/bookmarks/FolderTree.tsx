import { ChevronRight, Folder, FolderOpen } from 'lucide-react';
import { memo, type RefObject, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../lib/utils';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { moveIntoFolder, showFolder } from './actions';
import type { FolderNode } from '../../lib/folders';
import { FOLDER_ROW_STRIDE, type FolderRowEntry, treeKeyAction, visibleFolderRows } from './folderRows';
import { useDropTarget } from './useDropTarget';
import { followScroller } from './virtual';

/** Pixels of rows drawn beyond the visible part of the sidebar, so scrolling does not show gaps. */
const OVERSCAN = 400;

interface Labels {
  tree: string;
  noTitle: string;
  expand: string;
  collapse: string;
}

/**
 * Follows which band of the tree (in pixels from its top) the scrolling sidebar shows. Before the
 * first measurement, and where nothing can be measured, the window's height stands in. The sidebar
 * comes as an element, not a ref: it is attached after this tree's first layout effect when both
 * appear together (as they do when the tree's folders are read before the page is drawn).
 */
function useVisibleBand(list: RefObject<HTMLElement | null>, scroller: HTMLElement | null, rows: number) {
  const [band, setBand] = useState(() => ({ top: 0, height: typeof window === 'undefined' ? 800 : window.innerHeight }));
  useLayoutEffect(() => {
    const ul = list.current;
    if (!scroller || !ul) return;
    return followScroller(scroller, () => {
      const next = {
        top: scroller.getBoundingClientRect().top - ul.getBoundingClientRect().top,
        height: scroller.clientHeight || window.innerHeight,
      };
      setBand((prev) => (prev.top === next.top && prev.height === next.height ? prev : next));
    });
    // What lies above the tree may have moved when its rows changed.
  }, [list, scroller, rows]);
  return band;
}

/**
 * The folders of the space; every row opens its folder on a click and takes dropped rows. Only the
 * rows in and near the part of `scroller` on screen are put into the page; the rest is represented
 * by the height it would take, so a library of thousands of folders draws as fast as a small one.
 *
 * The tree is one Tab stop: the row that last had the focus, else the current folder, else the first
 * row. The arrows, Home and End move the focus between rows; that row is always drawn, wherever the
 * sidebar is scrolled, so Tab finds it and the focus is not lost when it scrolls out of sight.
 *
 * The focused row shows a ring while the keys move through the tree. WebKit does not count focus that
 * a script moves after a mouse click as :focus-visible, so the tree keeps that state itself: a key it
 * handles turns the ring on, a press of the pointer turns it off.
 */
export const FolderTree = memo(function FolderTree({
  spaceId,
  nodes,
  scroller,
}: {
  /** The space of the folders: rows dropped on them move within it. */
  spaceId: string | null;
  nodes: FolderNode[];
  scroller: HTMLElement | null;
}) {
  const { t } = useTranslation('bookmarks');
  const labels = useMemo<Labels>(
    () => ({ tree: t('nav.folders'), noTitle: t('noTitle'), expand: t('sidebar.expand'), collapse: t('sidebar.collapse') }),
    [t],
  );
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());
  const rows = useMemo(() => visibleFolderRows(nodes, open), [nodes, open]);
  const indexOf = useMemo(() => new Map(rows.map((r, i) => [r.node.id, i])), [rows]);
  const listRef = useRef<HTMLUListElement>(null);
  const band = useVisibleBand(listRef, scroller, rows.length);
  const start = Math.max(0, Math.floor((band.top - OVERSCAN) / FOLDER_ROW_STRIDE));
  const end = Math.min(rows.length, Math.ceil((band.top + band.height + OVERSCAN) / FOLDER_ROW_STRIDE));

  // The row that holds the tree's Tab stop. A change of the current folder (from anywhere) hands the
  // stop back to that folder.
  const current = useBookmarkViewStore((s) => (s.viewMode === 'folder' ? s.currentFolderId : null));
  const [focused, setFocused] = useState<string | null>(null);
  useEffect(() => setFocused(null), [current]);
  const stopId = [focused, current].find((id) => id !== null && indexOf.has(id)) ?? rows[0]?.node.id ?? null;
  const stop = stopId === null ? -1 : (indexOf.get(stopId) ?? -1);
  // Whether the keys moved the focus last (rather than the pointer): the focused row then shows its ring.
  const [movedByKeys, setMovedByKeys] = useState(false);

  // A row the keys moved to takes the focus once it is drawn, and is scrolled into sight.
  const focusWanted = useRef<string | null>(null);
  useLayoutEffect(() => {
    const id = focusWanted.current;
    focusWanted.current = null;
    if (id === null || id !== stopId) return;
    const li = listRef.current?.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(id)}"]`);
    if (!li) return;
    li.focus({ preventScroll: true });
    li.scrollIntoView({ block: 'nearest' });
  });

  // A closed folder forgets which of its sub-folders were open, as a tree drawn whole would.
  const toggle = useCallback((node: FolderNode, wantOpen: boolean) => {
    setOpen((prev) => {
      if (prev.has(node.id) === wantOpen) return prev;
      const next = new Set(prev);
      if (wantOpen) next.add(node.id);
      else {
        const forget = (n: FolderNode) => {
          next.delete(n.id);
          n.children.forEach(forget);
        };
        forget(node);
      }
      return next;
    });
  }, []);

  const focusRow = (id: string) => {
    focusWanted.current = id;
    setFocused(id);
  };
  const onKeyDown = (e: React.KeyboardEvent<HTMLUListElement>) => {
    const li = e.target as HTMLElement;
    if (li.getAttribute('role') !== 'treeitem' || e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const index = indexOf.get(li.dataset.rowId ?? '');
    if (index === undefined) return;
    const action = treeKeyAction(rows, index, e.key, (id) => open.has(id));
    if (!action) return;
    e.preventDefault();
    setMovedByKeys(true);
    const row = rows[action.index];
    if (action.kind === 'focus' && action.index === index) li.scrollIntoView({ block: 'nearest' });
    else if (action.kind === 'focus') focusRow(row.node.id);
    else if (action.kind === 'expand') toggle(row.node, true);
    else if (action.kind === 'collapse') toggle(row.node, false);
    else showFolder(row.node.id);
  };

  const onFocus = (e: React.FocusEvent<HTMLUListElement>) => {
    const id = (e.target as HTMLElement).closest<HTMLElement>('[role=treeitem]')?.dataset.rowId;
    if (id !== undefined && id !== focused) setFocused(id);
  };

  const drawnIndices: number[] = [];
  if (stop >= 0 && stop < start) drawnIndices.push(stop);
  for (let i = start; i < end; i += 1) drawnIndices.push(i);
  if (stop >= 0 && stop >= end) drawnIndices.push(stop);

  return (
    <ul
      ref={listRef}
      role="tree"
      aria-label={labels.tree}
      className="relative shrink-0"
      style={{ height: Math.max(0, rows.length * FOLDER_ROW_STRIDE - 1) }}
      data-moved-by-keys={movedByKeys || undefined}
      onKeyDown={onKeyDown}
      onPointerDown={() => setMovedByKeys(false)}
      onFocus={onFocus}
    >
      {drawnIndices.map((i) => (
        <FolderRow
          key={rows[i].node.id}
          row={rows[i]}
          top={i * FOLDER_ROW_STRIDE}
          open={open.has(rows[i].node.id)}
          tabStop={i === stop}
          onToggle={toggle}
          labels={labels}
          spaceId={spaceId}
        />
      ))}
    </ul>
  );
});

interface FolderRowProps {
  row: FolderRowEntry;
  top: number;
  open: boolean;
  /** The row the tree's one Tab stop is on. */
  tabStop: boolean;
  onToggle: (node: FolderNode, open: boolean) => void;
  labels: Labels;
  spaceId: string | null;
}

const FolderRow = memo(function FolderRow({ row, top, open, tabStop, onToggle, labels, spaceId }: FolderRowProps) {
  const { node, depth } = row;
  // Each row watches only whether it is the current one, so a change of folder redraws two rows.
  const current = useBookmarkViewStore((s) => s.viewMode === 'folder' && s.currentFolderId === node.id);
  const { isOver, handlers } = useDropTarget((ids) => {
    // A folder dropped on its own row stays where it is.
    if (ids.includes(node.id) || spaceId === null) return;
    void moveIntoFolder(spaceId, ids, node.id);
  });
  const hasChildren = node.children.length > 0;
  const Icon = current ? FolderOpen : Folder;
  const title = node.title || labels.noTitle;

  // The tree handles the keys of its rows. The ring is drawn on the row, not round the sub-tree.
  return (
    <li
      role="treeitem"
      tabIndex={tabStop ? 0 : -1}
      data-row-id={node.id}
      aria-label={title}
      aria-level={depth + 1}
      aria-setsize={row.setSize}
      aria-posinset={row.position}
      aria-expanded={hasChildren ? open : undefined}
      aria-selected={current}
      style={{ top }}
      className="absolute inset-x-0 rounded-md outline-none tree-focus:*:ring-2 tree-focus:*:ring-inset tree-focus:*:ring-blue-500"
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
            // The arrows of the tree do this from the keyboard; the tree is one Tab stop.
            tabIndex={-1}
            aria-label={open ? labels.collapse : labels.expand}
            aria-expanded={open}
            onClick={(e) => {
              e.stopPropagation();
              onToggle(node, !open);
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
    </li>
  );
});
