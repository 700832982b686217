// The items of the list in its four modes, and the pieces they share.
import { ExternalLink, Folder, Heart } from 'lucide-react';
import {
  createContext,
  type CSSProperties,
  type DragEvent,
  type MouseEvent,
  memo,
  type ReactNode,
  useContext,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from 'react';
import { useTranslation } from 'react-i18next';
import { cn } from '../../lib/utils';
import type { Bookmark, Tag } from '../../types/models';
import { Checkbox } from '../ui';
import { WHITE } from '../../lib/contrast';
import { coverBackground, coverLetter, coverLetterColor, hostName } from './cover';
import type { DropPosition } from './dragDrop';
import { formatCreatedAt } from './format';
import { chipsThatFit, hasDescription } from './layout';
import { tagChipStyle } from './tagColors';

export interface ItemHandlers {
  activate: (item: Bookmark) => void;
  open: (item: Bookmark) => void;
  contextMenu: (item: Bookmark, e: MouseEvent) => void;
  toggleFavorite: (item: Bookmark) => void;
  selectTag: (name: string) => void;
  dragStart: (item: Bookmark, index: number, e: DragEvent) => void;
  dragOver: (item: Bookmark, index: number, e: DragEvent) => void;
  drop: (item: Bookmark, index: number, e: DragEvent) => void;
  dragEnd: () => void;
}

export interface ItemProps {
  item: Bookmark;
  index: number;
  style: CSSProperties;
  editMode: boolean;
  selected: boolean;
  dragging: boolean;
  drop: DropPosition | null;
  handlers: ItemHandlers;
}

/** The words every row shows, looked up once per list instead of once per row. */
interface ItemLabels {
  noTitle: string;
  favorite: string;
  unfavorite: string;
}

const ItemLabelsContext = createContext<ItemLabels>({ noTitle: '', favorite: '', unfavorite: '' });

/** Gives the rows below it their words in the current language. */
export function ItemLabelsProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation(['bookmarks', 'common']);
  const labels = useMemo(
    () => ({ noTitle: t('bookmarks:noTitle'), favorite: t('common:actions.favorite'), unfavorite: t('common:actions.unfavorite') }),
    [t],
  );
  return <ItemLabelsContext.Provider value={labels}>{children}</ItemLabelsContext.Provider>;
}

function useItemTitle(item: Bookmark): string {
  const { noTitle } = useContext(ItemLabelsContext);
  return item.title || noTitle;
}

/** Events, drag and drop, selection tint and the drop marks common to every mode. */
function ItemShell({
  item,
  index,
  style,
  editMode,
  selected,
  dragging,
  drop,
  handlers,
  className,
  role = 'listitem',
  tooltip,
  children,
}: ItemProps & { className?: string; role?: string; tooltip?: string; children: ReactNode }) {
  return (
    <div
      role={role}
      tabIndex={0}
      data-testid="bookmark-item"
      data-id={item.id}
      data-index={index}
      aria-selected={editMode ? selected : undefined}
      draggable={!editMode}
      title={tooltip}
      style={style}
      onClick={() => handlers.activate(item)}
      onDoubleClick={() => handlers.open(item)}
      onKeyDown={(e) => {
        if (e.key !== 'Enter' || e.target !== e.currentTarget) return;
        e.preventDefault();
        if (item.isFolder && !editMode) handlers.open(item);
        else handlers.activate(item);
      }}
      onContextMenu={(e) => handlers.contextMenu(item, e)}
      onDragStart={editMode ? undefined : (e) => handlers.dragStart(item, index, e)}
      onDragOver={(e) => handlers.dragOver(item, index, e)}
      onDrop={(e) => handlers.drop(item, index, e)}
      onDragEnd={handlers.dragEnd}
      className={cn(
        'group absolute cursor-default select-none outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-blue-500',
        dragging && 'opacity-40',
        editMode && selected && 'bg-blue-50 dark:bg-blue-500/15',
        drop === 'inside' && 'ring-2 ring-inset ring-blue-500',
        className,
      )}
    >
      {children}
      {(drop === 'above' || drop === 'below') && (
        <div
          aria-hidden
          data-drop={drop}
          className={cn(
            'pointer-events-none absolute inset-x-0 z-10 h-0.5 rounded-full bg-blue-500',
            drop === 'above' ? '-top-px' : '-bottom-px',
          )}
        />
      )}
    </div>
  );
}

export function ItemIcon({ item, className }: { item: Bookmark; className?: string }) {
  const [failed, setFailed] = useState(false);
  if (item.isFolder) return <Folder aria-hidden className={cn('h-4 w-4 shrink-0 text-amber-500', className)} />;
  if (item.favicon) {
    return (
      <span className={cn('flex h-4 w-4 shrink-0 items-center justify-center', className)}>
        {!failed && (
          <img src={item.favicon} alt="" className="h-4 w-4 rounded-sm" loading="lazy" onError={() => setFailed(true)} />
        )}
      </span>
    );
  }
  return <ExternalLink aria-hidden className={cn('h-4 w-4 shrink-0 text-slate-400 dark:text-slate-500', className)} />;
}

function FavoriteButton({ item, onToggle, className }: { item: Bookmark; onToggle: () => void; className?: string }) {
  const labels = useContext(ItemLabelsContext);
  const label = item.isFavorite ? labels.unfavorite : labels.favorite;
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-pressed={item.isFavorite}
      draggable={false}
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
      onDoubleClick={(e) => e.stopPropagation()}
      className={cn(
        'flex h-7 w-7 shrink-0 items-center justify-center rounded-md outline-none transition-opacity focus-visible:opacity-100 focus-visible:ring-2 focus-visible:ring-blue-500',
        item.isFavorite
          ? 'text-red-500 opacity-100'
          : 'text-slate-400 opacity-0 hover:text-red-500 group-hover:opacity-100 dark:text-slate-500',
        className,
      )}
    >
      <Heart aria-hidden className="h-4 w-4" fill={item.isFavorite ? 'currentColor' : 'none'} />
    </button>
  );
}

const CHIP_GAP = 4;
const CHIP_MAX_WIDTH = 128;
const MAX_CHIPS = 3;

/**
 * The first three tags as chips and "+N" for the rest. In a narrow cell only the chips that fit
 * whole show and the label counts the others too; every chip of the first three stays in the page
 * (those left out hidden and out of the flow), so their natural widths can be measured again when
 * the cell grows.
 */
function TagChips({ tags, onSelect }: { tags: Tag[]; onSelect: (name: string) => void }) {
  const box = useRef<HTMLSpanElement>(null);
  const total = tags?.length ?? 0;
  const shown = total > 0 ? tags.slice(0, MAX_CHIPS) : [];
  const [fits, setFits] = useState(shown.length);
  const names = shown.map((t) => t.name).join('\n');

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => {
      const chips = [...el.querySelectorAll<HTMLElement>('[data-chip]')];
      // A cut chip's full width: its text and padding, plus its border.
      const widths = chips.map((c) => Math.min(c.scrollWidth + c.offsetWidth - c.clientWidth, CHIP_MAX_WIDTH));
      const plus = el.querySelector<HTMLElement>('[data-more]')?.offsetWidth ?? 0;
      setFits(chipsThatFit(widths, el.clientWidth, CHIP_GAP, plus, total));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [names, total]);

  if (shown.length === 0) return null;
  const visible = Math.min(fits, shown.length);
  const rest = total - visible;
  return (
    <span ref={box} className="relative flex min-w-0 flex-1 items-center overflow-hidden" style={{ gap: CHIP_GAP }}>
      {shown.map((tag, index) => {
        const look = tagChipStyle(tag);
        const hidden = index >= visible;
        return (
          <button
            key={tag.id}
            type="button"
            data-chip
            draggable={false}
            title={tag.name}
            aria-hidden={hidden || undefined}
            tabIndex={hidden ? -1 : undefined}
            onClick={(e) => {
              e.stopPropagation();
              onSelect(tag.name);
            }}
            onDoubleClick={(e) => e.stopPropagation()}
            style={{ ...look.style, maxWidth: CHIP_MAX_WIDTH }}
            className={cn(
              'truncate rounded border px-1.5 text-[11px] font-medium leading-4 hover:brightness-95',
              hidden ? 'invisible absolute' : 'min-w-0 shrink',
              look.className,
            )}
          >
            {tag.name}
          </button>
        );
      })}
      <span
        data-more
        aria-hidden={rest === 0 || undefined}
        className={cn('shrink-0 text-[11px] text-slate-500 dark:text-slate-400', rest === 0 && 'invisible absolute')}
      >
        +{Math.max(rest, 1)}
      </span>
    </span>
  );
}

function SelectBox({ item, selected, onToggle }: { item: Bookmark; selected: boolean; onToggle: () => void }) {
  const title = useItemTitle(item);
  return <Checkbox checked={selected} onCheckedChange={onToggle} label={title} />;
}

export const ListItem = memo(function ListItem(props: ItemProps) {
  const { item, editMode, selected, handlers } = props;
  const title = useItemTitle(item);
  const host = hostName(item.url);
  return (
    <ItemShell
      {...props}
      className="inset-x-0 flex items-center gap-3 border-b border-slate-100 px-4 hover:bg-slate-50 dark:border-slate-800/80 dark:hover:bg-slate-800/50"
    >
      {editMode && <SelectBox item={item} selected={selected} onToggle={() => handlers.activate(item)} />}
      <ItemIcon item={item} />
      <div className="flex min-w-0 flex-1 flex-col justify-center gap-0.5">
        <span className="truncate text-sm font-medium leading-5 text-slate-900 dark:text-slate-100" data-testid="bookmark-title">
          {title}
        </span>
        {hasDescription(item) && (
          <span className="truncate text-xs leading-5 text-slate-500 dark:text-slate-400">{item.description}</span>
        )}
        {!item.isFolder && (
          <span className="flex h-5 min-w-0 items-center gap-2 text-xs text-slate-400 dark:text-slate-500">
            {host && <span className="max-w-[16rem] shrink-0 truncate">{host}</span>}
            <TagChips tags={item.tags} onSelect={handlers.selectTag} />
          </span>
        )}
      </div>
      {!item.isFolder && !editMode && <FavoriteButton item={item} onToggle={() => handlers.toggleFavorite(item)} />}
    </ItemShell>
  );
});

export const CompactItem = memo(function CompactItem(props: ItemProps) {
  const { item, editMode, selected, handlers } = props;
  const title = useItemTitle(item);
  return (
    <ItemShell
      {...props}
      className="inset-x-0 flex items-center gap-2.5 rounded-md px-4 text-sm hover:bg-slate-100 dark:hover:bg-slate-800/60"
    >
      {editMode && <SelectBox item={item} selected={selected} onToggle={() => handlers.activate(item)} />}
      <ItemIcon item={item} />
      <span className="flex min-w-0 flex-1 items-baseline gap-1.5 truncate">
        <span className="truncate text-slate-800 dark:text-slate-200" data-testid="bookmark-title">
          {title}
        </span>
        {hasDescription(item) && (
          <span className="min-w-0 truncate text-xs text-slate-400 dark:text-slate-500">— {item.description}</span>
        )}
      </span>
    </ItemShell>
  );
});

function Cover({ item }: { item: Bookmark }) {
  const [faviconFailed, setFaviconFailed] = useState(false);
  const [shotFailed, setShotFailed] = useState(false);
  if (item.screenshot && !shotFailed) {
    return (
      <img
        src={item.screenshot}
        alt=""
        loading="lazy"
        draggable={false}
        onError={() => setShotFailed(true)}
        className="h-full w-full object-cover"
      />
    );
  }
  return (
    <div className="flex h-full w-full items-center justify-center" style={{ background: coverBackground(item.url) }}>
      {item.isFolder ? (
        <Folder aria-hidden className="h-12 w-12 text-white drop-shadow" fill="currentColor" fillOpacity={0.25} />
      ) : item.favicon && !faviconFailed ? (
        <img
          src={item.favicon}
          alt=""
          loading="lazy"
          draggable={false}
          onError={() => setFaviconFailed(true)}
          className="h-12 w-12 rounded-lg bg-white/90 p-1.5 shadow"
        />
      ) : (
        <CoverLetter url={item.url} />
      )}
    </div>
  );
}

function CoverLetter({ url }: { url: string | null }) {
  const color = coverLetterColor(url);
  return (
    <span
      aria-hidden
      className="text-4xl font-semibold"
      // The soft shadow helps white letters only; a dark letter on a pale cover reads as it is.
      style={{ color, textShadow: color === WHITE ? '0 1px 4px rgb(15 23 42 / 0.45)' : undefined }}
    >
      {coverLetter(url)}
    </span>
  );
}

export const GridItem = memo(function GridItem(props: ItemProps & { pictureHeight: number }) {
  const { item, editMode, selected, handlers, pictureHeight } = props;
  const title = useItemTitle(item);
  return (
    <ItemShell
      {...props}
      tooltip={hasDescription(item) ? (item.description ?? undefined) : undefined}
      className={cn(
        'flex flex-col overflow-hidden rounded-lg border bg-white shadow-sm transition-shadow hover:shadow-md dark:bg-slate-800/80',
        editMode && selected
          ? 'border-blue-400 dark:border-blue-500'
          : 'border-slate-200 dark:border-slate-700/80',
      )}
    >
      <div className="relative w-full shrink-0 overflow-hidden bg-slate-100 dark:bg-slate-700" style={{ height: pictureHeight }}>
        <Cover item={item} />
        {editMode && (
          <span className="absolute left-2 top-2 rounded bg-white/90 p-0.5 shadow dark:bg-slate-900/80">
            <SelectBox item={item} selected={selected} onToggle={() => handlers.activate(item)} />
          </span>
        )}
        {!item.isFolder && !editMode && (
          <FavoriteButton
            item={item}
            onToggle={() => handlers.toggleFavorite(item)}
            className="absolute right-1.5 top-1.5 bg-white/85 shadow-sm hover:bg-white dark:bg-slate-900/70 dark:hover:bg-slate-900"
          />
        )}
      </div>
      <div className="flex min-h-0 flex-1 items-center gap-2 px-2.5">
        <ItemIcon item={item} />
        <span className="truncate text-sm font-medium text-slate-800 dark:text-slate-100" data-testid="bookmark-title">
          {title}
        </span>
      </div>
    </ItemShell>
  );
});

/** Column widths of the detail table, with and without the selection column. */
export function detailColumns(editMode: boolean): string {
  const cols = 'minmax(180px,2.2fr) minmax(110px,1.2fr) minmax(110px,1.6fr) minmax(110px,1.3fr) 96px 64px';
  return editMode ? `40px ${cols}` : cols;
}

export const DetailItem = memo(function DetailItem(props: ItemProps) {
  const { item, editMode, selected, handlers } = props;
  const title = useItemTitle(item);
  const host = hostName(item.url);
  const description = hasDescription(item) ? item.description : null;
  const cell = 'flex min-w-0 items-center px-3';
  return (
    <ItemShell
      {...props}
      role="row"
      className="inset-x-0 grid border-b border-slate-100 text-sm hover:bg-slate-50 dark:border-slate-800/80 dark:hover:bg-slate-800/50"
      style={{ ...props.style, gridTemplateColumns: detailColumns(editMode) }}
    >
      {editMode && (
        <span role="cell" className={cn(cell, 'justify-center px-0')}>
          <SelectBox item={item} selected={selected} onToggle={() => handlers.activate(item)} />
        </span>
      )}
      <span role="cell" className={cn(cell, 'gap-2')}>
        <ItemIcon item={item} />
        <span className="truncate font-medium text-slate-900 dark:text-slate-100" data-testid="bookmark-title">
          {title}
        </span>
      </span>
      <span role="cell" className={cn(cell, 'text-slate-500 dark:text-slate-400')}>
        <span className="truncate">{host ?? '-'}</span>
      </span>
      <span role="cell" className={cell}>
        <TagChips tags={item.tags} onSelect={handlers.selectTag} />
      </span>
      <span role="cell" className={cn(cell, 'text-slate-500 dark:text-slate-400')} title={description ?? undefined}>
        <span className="truncate">{description ?? '-'}</span>
      </span>
      <span role="cell" className={cn(cell, 'tabular-nums text-slate-500 dark:text-slate-400')}>
        {formatCreatedAt(item.createdAt)}
      </span>
      <span role="cell" className={cn(cell, 'justify-center')}>
        {!item.isFolder && <FavoriteButton item={item} onToggle={() => handlers.toggleFavorite(item)} />}
      </span>
    </ItemShell>
  );
});
