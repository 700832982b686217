import { ChevronRight, type LucideIcon } from 'lucide-react';
import { Fragment, useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { cn } from '../../lib/utils';

export type MenuEntry =
  | {
      kind?: 'item';
      key: string;
      label: ReactNode;
      icon?: LucideIcon;
      onSelect: () => void;
      danger?: boolean;
      disabled?: boolean;
    }
  | { kind: 'separator'; key: string }
  /** A row that opens a panel beside the menu (pointer rest, click, Enter or arrow right). */
  | { kind: 'submenu'; key: string; label: ReactNode; icon?: LucideIcon; render: (close: () => void) => ReactNode }
  /** Free content such as a row of colour swatches; it closes the menu itself through `close`. */
  | { kind: 'custom'; key: string; render: (close: () => void) => ReactNode };

export interface MenuPosition {
  x: number;
  y: number;
}

export interface ContextMenuProps {
  /** Where the pointer was; null keeps the menu closed. */
  position: MenuPosition | null;
  entries: MenuEntry[];
  onClose: () => void;
  label?: string;
  className?: string;
}

const MARGIN = 8;

/**
 * A menu drawn at a point, for right clicks on rows the page owns (the browser's own menu is off).
 * Keeps inside the window, closes on Escape, a press outside, scrolling or losing focus.
 */
export function ContextMenu({ position, entries, onClose, label, className }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [placed, setPlaced] = useState<MenuPosition | null>(null);
  const [active, setActive] = useState(-1);
  const [openSub, setOpenSub] = useState(-1);
  const [subByKey, setSubByKey] = useState(false);
  const open = position !== null;
  const idPrefix = useId();
  // Where the focus was before the menu took it, to give it back when the menu goes.
  const returnTo = useRef<HTMLElement | null>(null);

  useLayoutEffect(() => {
    if (!open) return;
    if (!returnTo.current && document.activeElement instanceof HTMLElement && !ref.current?.contains(document.activeElement)) {
      returnTo.current = document.activeElement;
    }
    return () => {
      const back = returnTo.current;
      returnTo.current = null;
      // Only when the focus went down with the menu; a dialog the menu opened keeps its own.
      const lost = document.activeElement === null || document.activeElement === document.body;
      if (lost && back?.isConnected) back.focus({ preventScroll: true });
    };
  }, [open]);

  useLayoutEffect(() => {
    if (!position || !ref.current) {
      setPlaced(null);
      return;
    }
    const { width, height } = ref.current.getBoundingClientRect();
    const x = Math.max(MARGIN, Math.min(position.x, window.innerWidth - width - MARGIN));
    const y = position.y + height + MARGIN > window.innerHeight ? Math.max(MARGIN, position.y - height) : position.y;
    setPlaced({ x, y });
    setActive(-1);
    setOpenSub(-1);
  }, [position]);

  // The menu is measured while hidden, and a hidden element cannot take the focus: focus it once it shows.
  useLayoutEffect(() => {
    if (placed) ref.current?.focus({ preventScroll: true });
  }, [placed]);

  useEffect(() => {
    if (!open) return;
    const outside = (e: Event) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      onClose();
    };
    const close = () => onClose();
    document.addEventListener('pointerdown', outside, true);
    document.addEventListener('contextmenu', outside, true);
    window.addEventListener('scroll', close, true);
    window.addEventListener('resize', close);
    window.addEventListener('blur', close);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      document.removeEventListener('contextmenu', outside, true);
      window.removeEventListener('scroll', close, true);
      window.removeEventListener('resize', close);
      window.removeEventListener('blur', close);
    };
  }, [open, onClose]);

  // A panel that closed with the focus inside it leaves the focus nowhere; give it back to the menu.
  useEffect(() => {
    if (open && openSub < 0 && document.activeElement === document.body) ref.current?.focus();
  }, [open, openSub]);

  if (!position) return null;

  const isSub = (index: number) => entries[index]?.kind === 'submenu';
  const items = entries.flatMap((entry, index) =>
    ((!entry.kind || entry.kind === 'item') && !entry.disabled) || entry.kind === 'submenu' ? [index] : [],
  );
  const move = (step: number) => {
    if (items.length === 0) return;
    const at = items.indexOf(active);
    const next = at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
    setActive(items[next]);
    setOpenSub(-1);
  };
  const choose = (index: number) => {
    const entry = entries[index];
    if (entry?.kind === 'submenu') {
      setOpenSub(index);
      setSubByKey(true);
      return;
    }
    if (entry && (!entry.kind || entry.kind === 'item') && !entry.disabled) {
      onClose();
      entry.onSelect();
    }
  };

  return createPortal(
    <div
      ref={ref}
      role="menu"
      aria-label={label}
      aria-activedescendant={active >= 0 ? `${idPrefix}-${active}` : undefined}
      tabIndex={-1}
      onKeyDown={(e) => {
        if (e.key === 'Escape') onClose();
        else if (openSub >= 0) return; // the open panel handles its own keys
        else if (e.key === 'ArrowDown') move(1);
        else if (e.key === 'ArrowUp') move(-1);
        else if ((e.key === 'Enter' || e.key === ' ' || (e.key === 'ArrowRight' && isSub(active))) && active >= 0)
          choose(active);
        else return;
        e.preventDefault();
        e.stopPropagation();
      }}
      style={{ left: (placed ?? position).x, top: (placed ?? position).y, visibility: placed ? 'visible' : 'hidden' }}
      className={cn(
        'fixed z-50 min-w-[11rem] max-w-[18rem] rounded-lg border border-slate-200 bg-white p-1 text-sm shadow-xl outline-none',
        'dark:border-slate-700 dark:bg-slate-800',
        className,
      )}
    >
      {entries.map((entry, index) => {
        if (entry.kind === 'separator') {
          return <div key={entry.key} role="separator" className="my-1 h-px bg-slate-200 dark:bg-slate-700" />;
        }
        if (entry.kind === 'custom') return <Fragment key={entry.key}>{entry.render(onClose)}</Fragment>;
        if (entry.kind === 'submenu') {
          return (
            <SubmenuRow
              key={entry.key}
              id={`${idPrefix}-${index}`}
              label={entry.label}
              icon={entry.icon}
              active={active === index}
              open={openSub === index}
              focusOnOpen={subByKey}
              onPoint={() => {
                setActive(index);
                setOpenSub(index);
                setSubByKey(false);
              }}
              onToggle={() => {
                // Opens only: the pointer has usually opened the panel on its way to the click,
                // and a toggle would then close it again.
                setOpenSub(index);
                setSubByKey(false);
              }}
              onLeave={() => {
                setOpenSub(-1);
                ref.current?.focus();
              }}
            >
              {entry.render(onClose)}
            </SubmenuRow>
          );
        }
        const Icon = entry.icon;
        return (
          <button
            key={entry.key}
            id={`${idPrefix}-${index}`}
            type="button"
            role="menuitem"
            disabled={entry.disabled}
            onPointerEnter={() => {
              setActive(index);
              setOpenSub(-1);
            }}
            onClick={() => choose(index)}
            className={cn(
              'flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left outline-none disabled:cursor-not-allowed disabled:opacity-50',
              entry.danger ? 'text-red-600 dark:text-red-400' : 'text-slate-700 dark:text-slate-200',
              active === index && (entry.danger ? 'bg-red-50 dark:bg-red-900/30' : 'bg-slate-100 dark:bg-slate-700'),
            )}
          >
            {Icon && <Icon aria-hidden className="h-4 w-4 shrink-0" />}
            <span className="min-w-0 flex-1 truncate">{entry.label}</span>
          </button>
        );
      })}
    </div>,
    document.body,
  );
}

interface SubmenuRowProps {
  id: string;
  label: ReactNode;
  icon?: LucideIcon;
  active: boolean;
  open: boolean;
  /** Opened from the keyboard: the panel takes the focus. */
  focusOnOpen: boolean;
  onPoint: () => void;
  onToggle: () => void;
  /** Closes the panel and gives the keys back to the menu. */
  onLeave: () => void;
  children: ReactNode;
}

const FOCUSABLE = 'button:not([disabled]), [tabindex]:not([tabindex="-1"])';

function SubmenuRow({ id, label, icon: Icon, active, open, focusOnOpen, onPoint, onToggle, onLeave, children }: SubmenuRowProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [side, setSide] = useState<'right' | 'left'>('right');
  const [shiftUp, setShiftUp] = useState(0);

  useLayoutEffect(() => {
    if (!open || !panel.current) return;
    // Beside the menu where there is room, else on its other side; never below the window.
    const row = panel.current.parentElement!.getBoundingClientRect();
    const { width, height } = panel.current.getBoundingClientRect();
    setSide(row.right + width + MARGIN > window.innerWidth && row.left - width - MARGIN >= 0 ? 'left' : 'right');
    setShiftUp(Math.max(0, row.top + height + MARGIN - window.innerHeight));
    if (focusOnOpen) panel.current.querySelector<HTMLElement>(FOCUSABLE)?.focus({ preventScroll: true });
  }, [open, focusOnOpen]);

  // Arrows walk the panel's buttons; arrow left from the first gives the keys back; Escape closes the menu.
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape') return;
    const targets = [...(panel.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])];
    const at = targets.indexOf(document.activeElement as HTMLElement);
    const step = e.key === 'ArrowDown' || e.key === 'ArrowRight' ? 1 : e.key === 'ArrowUp' || e.key === 'ArrowLeft' ? -1 : 0;
    if (e.key === 'ArrowLeft' && at <= 0) onLeave();
    else if (step !== 0 && targets.length > 0) targets[(at + step + targets.length) % targets.length].focus();
    else return;
    e.preventDefault();
  };

  return (
    <div className="relative" onPointerEnter={onPoint}>
      <button
        id={id}
        type="button"
        role="menuitem"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={onToggle}
        className={cn(
          'flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-slate-700 outline-none dark:text-slate-200',
          (active || open) && 'bg-slate-100 dark:bg-slate-700',
        )}
      >
        {Icon && <Icon aria-hidden className="h-4 w-4 shrink-0" />}
        <span className="min-w-0 flex-1 truncate">{label}</span>
        <ChevronRight aria-hidden className="h-4 w-4 shrink-0 text-slate-400" />
      </button>
      {open && (
        <div
          ref={panel}
          role="menu"
          onKeyDown={onKeyDown}
          style={{ top: -4 - shiftUp }}
          className={cn(
            'absolute z-10 rounded-lg border border-slate-200 bg-white p-2 shadow-xl dark:border-slate-700 dark:bg-slate-800',
            side === 'right' ? 'left-full ml-1' : 'right-full mr-1',
          )}
        >
          {children}
        </div>
      )}
    </div>
  );
}
