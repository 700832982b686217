import type { LucideIcon } from 'lucide-react';
import { Fragment, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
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
  const open = position !== null;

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
    ref.current.focus();
  }, [position]);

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

  if (!position) return null;

  const items = entries.flatMap((entry, index) => (!entry.kind || entry.kind === 'item') && !entry.disabled ? [index] : []);
  const move = (step: number) => {
    if (items.length === 0) return;
    const at = items.indexOf(active);
    const next = at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
    setActive(items[next]);
  };
  const choose = (index: number) => {
    const entry = entries[index];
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
      tabIndex={-1}
      onKeyDown={(e) => {
        if (e.key === 'Escape') onClose();
        else if (e.key === 'ArrowDown') move(1);
        else if (e.key === 'ArrowUp') move(-1);
        else if ((e.key === 'Enter' || e.key === ' ') && active >= 0) choose(active);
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
        const Icon = entry.icon;
        return (
          <button
            key={entry.key}
            type="button"
            role="menuitem"
            disabled={entry.disabled}
            onPointerEnter={() => setActive(index)}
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
