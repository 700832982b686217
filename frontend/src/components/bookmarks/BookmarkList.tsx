// The list of the current context in one of four modes. Only the items near the visible part are
// drawn; rows can be dragged onto folders, between siblings (folder context only) or to the sidebar.
import { Ribbon } from 'lucide-react';
import { type DragEvent, type ReactNode, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { openExternal } from '../../lib/external';
import type { ViewMode } from '../../stores/appSettings';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import type { Bookmark } from '../../types/models';
import { EmptyState } from '../ui';
import { moveIntoFolder, reorderTo, showFolder, showTag, toggleFavorite } from './actions';
import { BookmarkContextMenu, type ContextMenuTarget } from './BookmarkContextMenu';
import {
  carriesPayload,
  DRAG_TYPE,
  type DropPosition,
  dropTargetIndex,
  encodePayload,
  parsePayload,
  placementAt,
} from './dragDrop';
import { CompactItem, DetailItem, detailColumns, GridItem, type ItemHandlers, ItemLabelsProvider, ListItem } from './items';
import {
  COMPACT_ROW,
  DETAIL_HEADER,
  DETAIL_ROW,
  GRID_CAPTION,
  GRID_GAP,
  GRID_PAD,
  gridLayout,
  listRowHeight,
} from './layout';
import { stackOffsets, useViewport, visibleRange } from './virtual';

/** Pixels drawn beyond the visible part, so fast scrolling does not show gaps. */
const OVERSCAN = 600;
export const RECENT_LIMIT = 100;

interface DragState {
  id: string;
  index: number;
}

interface OverState {
  index: number;
  position: DropPosition | null;
}

export interface BookmarkListProps {
  /** The space the items are of: what is done to them is done there. */
  spaceId: string;
  items: Bookmark[];
  mode: ViewMode;
  /** Reloads what a favourite toggle changes (the list and the favourite count). */
  onFavoriteChanged: () => void;
}

export function BookmarkList({ spaceId, items, mode, onFavoriteChanged }: BookmarkListProps) {
  const { t } = useTranslation('bookmarks');
  const { viewMode, isEditMode, selectedIds } = useBookmarkViewStore(
    useShallow((s) => ({ viewMode: s.viewMode, isEditMode: s.isEditMode, selectedIds: s.selectedIds })),
  );
  // Only in a folder is a list index a position among siblings.
  const reorderable = viewMode === 'folder';
  const [scroller, scrollRef] = useState<HTMLDivElement | null>(null);
  const viewport = useViewport(scroller);
  const [drag, setDrag] = useState<DragState | null>(null);
  const [over, setOver] = useState<OverState | null>(null);
  const [menu, setMenu] = useState<ContextMenuTarget | null>(null);
  const selected = useMemo(() => new Set(selectedIds), [selectedIds]);

  const latest = useRef({ spaceId, items, isEditMode, reorderable, drag, onFavoriteChanged });
  latest.current = { spaceId, items, isEditMode, reorderable, drag, onFavoriteChanged };

  const handlers = useMemo<ItemHandlers>(() => {
    const setOverIfChanged = (next: OverState | null) =>
      setOver((prev) =>
        prev === next || (prev && next && prev.index === next.index && prev.position === next.position) ? prev : next,
      );
    const clear = () => {
      setDrag(null);
      setOver(null);
    };
    // What a drop at this point of the row would do; null when the row takes no drop here.
    const placement = (item: Bookmark, index: number, e: DragEvent, draggedId: string | null): OverState | null => {
      const { reorderable: canReorder } = latest.current;
      if (draggedId === item.id) return canReorder ? { index, position: null } : null;
      const rect = e.currentTarget.getBoundingClientRect();
      const position = placementAt(e.clientY - rect.top, rect.height, item.isFolder);
      if (position === 'inside' || canReorder) return { index, position };
      return null;
    };
    return {
      activate(item) {
        if (latest.current.isEditMode) useBookmarkViewStore.getState().toggleSelect(item.id);
        else if (item.url) void openExternal(item.url);
      },
      open(item) {
        if (!latest.current.isEditMode && item.isFolder) showFolder(item.id);
      },
      contextMenu(item, e) {
        e.preventDefault();
        if (latest.current.isEditMode) return;
        setMenu({ item, at: { x: e.clientX, y: e.clientY } });
      },
      toggleFavorite(item) {
        void toggleFavorite(latest.current.spaceId, item.id, latest.current.onFavoriteChanged);
      },
      selectTag: showTag,
      dragStart(item, index, e) {
        if (latest.current.isEditMode) {
          e.preventDefault();
          return;
        }
        e.dataTransfer.setData(DRAG_TYPE, encodePayload(item.id, index));
        e.dataTransfer.effectAllowed = 'move';
        // Fading the row right away would fade the picture the browser takes of it.
        requestAnimationFrame(() => setDrag({ id: item.id, index }));
      },
      dragOver(item, index, e) {
        if (!carriesPayload(e.dataTransfer.types)) return;
        const place = placement(item, index, e, latest.current.drag?.id ?? null);
        if (!place) {
          setOverIfChanged(null);
          return;
        }
        e.preventDefault();
        e.stopPropagation();
        e.dataTransfer.dropEffect = 'move';
        // Over the dragged row itself nothing is marked.
        setOverIfChanged(place.position === null ? null : place);
      },
      drop(item, index, e) {
        const payload = parsePayload(e.dataTransfer.getData(DRAG_TYPE));
        const draggedId = payload && payload.bookmarkIds.length === 1 ? payload.bookmarkIds[0] : null;
        const place = placement(item, index, e, draggedId);
        clear();
        if (!place) return;
        e.preventDefault();
        e.stopPropagation();
        if (!payload) return;
        if (item.isFolder && place.position === 'inside') {
          void moveIntoFolder(latest.current.spaceId, payload.bookmarkIds, item.id);
          return;
        }
        if (!latest.current.reorderable || payload.bookmarkIds.length !== 1) return;
        void reorderTo(latest.current.spaceId, payload.bookmarkIds[0], dropTargetIndex(index, payload.sourceIndex, place.position));
      },
      dragEnd: clear,
    };
  }, []);

  // Drops outside any row (or on the empty list) put a single row at the end of its folder.
  const listDrop = {
    onDragOver(e: DragEvent) {
      if (!reorderable || !carriesPayload(e.dataTransfer.types)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'move';
      setOver(null);
    },
    onDragLeave(e: DragEvent) {
      if (!(e.relatedTarget instanceof Node) || !e.currentTarget.contains(e.relatedTarget)) setOver(null);
    },
    onDrop(e: DragEvent) {
      setDrag(null);
      setOver(null);
      if (!reorderable) return;
      e.preventDefault();
      const payload = parsePayload(e.dataTransfer.getData(DRAG_TYPE));
      if (payload && payload.bookmarkIds.length === 1) void reorderTo(spaceId, payload.bookmarkIds[0], items.length);
    },
  };

  // A drag that ends elsewhere (the sidebar, outside the window) still clears the marks.
  useEffect(() => {
    if (!drag) return;
    const clear = () => {
      setDrag(null);
      setOver(null);
    };
    window.addEventListener('dragend', clear);
    window.addEventListener('drop', clear);
    return () => {
      window.removeEventListener('dragend', clear);
      window.removeEventListener('drop', clear);
    };
  }, [drag]);

  const itemProps = (item: Bookmark, index: number) => ({
    item,
    index,
    editMode: isEditMode,
    selected: selected.has(item.id),
    dragging: drag?.id === item.id,
    drop: over?.index === index ? over.position : null,
    handlers,
  });

  let body: ReactNode;
  if (items.length === 0) {
    body = (
      <EmptyState icon={Ribbon} title={t('empty.emptyFolder')} hint={t('empty.emptyFolderHint')} className="h-full" />
    );
  } else if (mode === 'grid') {
    body = <GridBody items={items} viewport={viewport} drag={drag} itemProps={itemProps} />;
  } else if (mode === 'detail') {
    body = <DetailBody items={items} viewport={viewport} drag={drag} editMode={isEditMode} itemProps={itemProps} />;
  } else if (mode === 'compact') {
    body = <StackBody items={items} viewport={viewport} drag={drag} itemProps={itemProps} compact />;
  } else {
    body = <StackBody items={items} viewport={viewport} drag={drag} itemProps={itemProps} />;
  }

  return (
    <div
      ref={scrollRef}
      data-testid="bookmark-list"
      data-mode={mode}
      className="relative min-h-0 flex-1 overflow-auto"
      {...listDrop}
    >
      <ItemLabelsProvider>{body}</ItemLabelsProvider>
      {viewMode === 'recently-added' && items.length >= RECENT_LIMIT && (
        <p className="py-4 text-center text-xs text-slate-400 dark:text-slate-500">{t('hints.maxRecordsLimit')}</p>
      )}
      <BookmarkContextMenu target={menu} onClose={() => setMenu(null)} />
    </div>
  );
}

type ItemPropsOf = (item: Bookmark, index: number) => Omit<Parameters<typeof ListItem>[0], 'style'>;

interface BodyProps {
  items: Bookmark[];
  viewport: { top: number; height: number; width: number };
  drag: DragState | null;
  itemProps: ItemPropsOf;
}

/** The indices to draw: the visible range, plus the dragged row so its drag can end normally. */
function indicesToDraw(start: number, end: number, drag: DragState | null, count: number): number[] {
  const out: number[] = [];
  if (drag && drag.index < start && drag.index < count) out.push(drag.index);
  for (let i = start; i < end; i += 1) out.push(i);
  if (drag && drag.index >= end && drag.index < count) out.push(drag.index);
  return out;
}

function StackBody({ items, viewport, drag, itemProps, compact = false }: BodyProps & { compact?: boolean }) {
  const offsets = useMemo(
    () => stackOffsets(items.length, compact ? () => COMPACT_ROW : (i) => listRowHeight(items[i])),
    [items, compact],
  );
  const [start, end] = visibleRange(offsets, viewport.top - (compact ? 4 : 0), viewport.height, OVERSCAN);
  const Item = compact ? CompactItem : ListItem;
  return (
    <div role="list" className={compact ? 'relative mx-2 my-1' : 'relative'} style={{ height: offsets[items.length] }}>
      {indicesToDraw(start, end, drag, items.length).map((i) => (
        <Item key={items[i].id} {...itemProps(items[i], i)} style={{ top: offsets[i], height: offsets[i + 1] - offsets[i] }} />
      ))}
    </div>
  );
}

function GridBody({ items, viewport, drag, itemProps }: BodyProps) {
  const grid = gridLayout(viewport.width, items.length);
  const firstRow = Math.max(0, Math.floor((viewport.top - GRID_PAD - OVERSCAN) / grid.stride));
  const lastRow = Math.min(grid.rows, Math.ceil((viewport.top + viewport.height - GRID_PAD + OVERSCAN) / grid.stride));
  const start = firstRow * grid.columns;
  const end = Math.min(items.length, lastRow * grid.columns);
  return (
    <div role="list" className="relative" style={{ height: grid.height }}>
      {indicesToDraw(start, end, drag, items.length).map((i) => {
        const row = Math.floor(i / grid.columns);
        const col = i % grid.columns;
        return (
          <GridItem
            key={items[i].id}
            {...itemProps(items[i], i)}
            pictureHeight={grid.cardHeight - GRID_CAPTION}
            style={{
              top: GRID_PAD + row * grid.stride,
              left: GRID_PAD + col * (grid.cardWidth + GRID_GAP),
              width: grid.cardWidth,
              height: grid.cardHeight,
            }}
          />
        );
      })}
    </div>
  );
}

function DetailBody({ items, viewport, drag, editMode, itemProps }: BodyProps & { editMode: boolean }) {
  const { t } = useTranslation(['bookmarks', 'common']);
  const first = Math.max(0, Math.floor((viewport.top - DETAIL_HEADER - OVERSCAN) / DETAIL_ROW));
  const last = Math.min(items.length, Math.ceil((viewport.top + viewport.height + OVERSCAN) / DETAIL_ROW));
  const head = 'flex items-center px-3 truncate';
  return (
    <div role="table" className="min-w-[600px]">
      <div
        role="row"
        className="sticky top-0 z-20 grid border-b border-slate-200 bg-slate-50 text-xs font-semibold text-slate-500 dark:border-slate-700 dark:bg-slate-900 dark:text-slate-400"
        style={{ height: DETAIL_HEADER, gridTemplateColumns: detailColumns(editMode) }}
      >
        {editMode && <span role="columnheader" aria-hidden />}
        <span role="columnheader" className={head}>
          {t('form.title')}
        </span>
        <span role="columnheader" className={head}>
          {t('form.url')}
        </span>
        <span role="columnheader" className={head}>
          {t('form.tags')}
        </span>
        <span role="columnheader" className={head}>
          {t('form.description')}
        </span>
        <span role="columnheader" className={head}>
          {t('detail.createdAt')}
        </span>
        <span role="columnheader" className={head + ' justify-center'}>
          {t('common:actions.favorite')}
        </span>
      </div>
      <div role="rowgroup" className="relative" style={{ height: items.length * DETAIL_ROW }}>
        {indicesToDraw(first, last, drag, items.length).map((i) => (
          <DetailItem key={items[i].id} {...itemProps(items[i], i)} style={{ top: i * DETAIL_ROW, height: DETAIL_ROW }} />
        ))}
      </div>
    </div>
  );
}
