import { Plus, X } from 'lucide-react';
import { useCallback, useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { LocalApiClient } from '../../lib/api/client';
import { tagDisplayColor } from '../../lib/tagColors';
import { cn } from '../../lib/utils';
import { useSpaceStore } from '../../stores/space';
import type { TagInfo } from '../../types/models';
import { chooseTagRow, tagRows, type TagRow } from './tagInputLogic';

export interface TagInputProps {
  value: string[];
  onChange: (names: string[]) => void;
  placeholder?: string;
  disabled?: boolean;
  /** The space whose tags are offered; the current one unless given. */
  spaceId?: string | null;
}

// These texts are the same in every language.
const LOADING = '加载中...';
const NO_MATCH = '没有匹配的标签';
const NO_TAGS = '暂无标签';
const createLabel = (name: string) => `创建 "${name}"`;

interface Placement {
  host: HTMLElement;
  top: number;
  left: number;
  width: number;
}

/**
 * Where the suggestion list goes: inside the dialog that holds the input (so a press on it stays
 * inside the dialog and no scrolling box cuts it off), under the input.
 */
function placeUnder(anchor: HTMLElement): Placement {
  const host = anchor.closest<HTMLElement>('[role="dialog"]') ?? document.body;
  const a = anchor.getBoundingClientRect();
  if (host === document.body) return { host, top: a.bottom + 4 + window.scrollY, left: a.left + window.scrollX, width: a.width };
  const h = host.getBoundingClientRect();
  return { host, top: a.bottom - h.top - host.clientTop + 4, left: a.left - h.left - host.clientLeft, width: a.width };
}

export function TagInput({ value, onChange, placeholder, disabled = false, spaceId: given }: TagInputProps) {
  const { t } = useTranslation('common');
  const current = useSpaceStore((s) => s.currentSpaceId);
  const spaceId = given === undefined ? current : given;
  const [tags, setTags] = useState<TagInfo[] | null>(null);
  const [input, setInput] = useState('');
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const [placement, setPlacement] = useState<Placement | null>(null);
  const field = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const listId = useId();

  useEffect(() => {
    setTags(null);
    if (!spaceId) return;
    let live = true;
    LocalApiClient.getAllTags(spaceId).then(
      (all) => live && setTags(all),
      (err: unknown) => {
        console.error('Failed to load tags:', err);
        if (live) setTags([]);
      },
    );
    return () => {
      live = false;
    };
  }, [spaceId]);

  const rows = tags ? tagRows(tags, value, input) : [];
  const colorOf = (name: string) => tagDisplayColor(name, tags?.find((tag) => tag.name === name)?.color);

  const show = useCallback((next: boolean) => {
    setOpen(next);
    setHighlight(0);
  }, []);

  const place = useCallback(() => {
    if (field.current) setPlacement(placeUnder(field.current));
  }, []);

  useLayoutEffect(() => {
    if (open) place();
  }, [open, place, value.length]);

  useEffect(() => {
    if (!open) return;
    const outside = (e: PointerEvent) => {
      const target = e.target as Node;
      if (field.current?.contains(target) || list.current?.contains(target)) return;
      show(false);
    };
    // The dialog around the input takes Escape early (document capture); a press meant for the
    // open list is marked handled before it gets there, so only the list closes.
    const escape = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && e.target === inputRef.current) e.preventDefault();
    };
    document.addEventListener('pointerdown', outside, true);
    window.addEventListener('keydown', escape, true);
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      document.removeEventListener('pointerdown', outside, true);
      window.removeEventListener('keydown', escape, true);
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open, place, show]);

  useEffect(() => {
    if (disabled) show(false);
  }, [disabled, show]);

  const choose = (row: TagRow) => {
    onChange(chooseTagRow(value, row));
    setInput('');
    show(false);
    inputRef.current?.focus();
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      if (!open) show(true);
      else if (rows.length > 0) setHighlight((h) => (h + 1) % rows.length);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      if (open && rows.length > 0) setHighlight((h) => (h - 1 + rows.length) % rows.length);
    } else if (e.key === 'Enter') {
      // Enter here only chooses; it never sends the form around the input.
      e.preventDefault();
      if (open && rows[highlight]) choose(rows[highlight]);
    } else if (e.key === 'Escape') {
      if (open) show(false);
    } else if (e.key === 'Backspace' && input === '' && value.length > 0) {
      onChange(value.slice(0, -1));
    }
  };

  const empty = tags === null ? LOADING : rows.length === 0 ? (input.trim() !== '' ? NO_MATCH : NO_TAGS) : null;

  return (
    <>
      <div
        ref={field}
        onClick={() => inputRef.current?.focus()}
        className={cn(
          'flex min-h-9 w-full flex-wrap items-center gap-1.5 rounded-md border border-slate-300 bg-white px-2 py-1.5 shadow-sm',
          'focus-within:border-blue-500 focus-within:ring-2 focus-within:ring-blue-500/30 dark:border-slate-600 dark:bg-slate-900',
          disabled && 'cursor-not-allowed opacity-60',
        )}
      >
        {value.map((name) => (
          <span
            key={name}
            data-testid="tag-chip"
            className="inline-flex max-w-full items-center gap-1.5 rounded-full border border-slate-200 bg-slate-50 py-0.5 pl-2 pr-1 text-xs text-slate-700 dark:border-slate-600 dark:bg-slate-800 dark:text-slate-200"
          >
            <span aria-hidden className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: colorOf(name) }} />
            <span className="truncate">{name}</span>
            {!disabled && (
              <button
                type="button"
                aria-label={`${t('actions.delete')} ${name}`}
                className="rounded-full p-0.5 text-slate-400 hover:bg-slate-200 hover:text-slate-700 dark:hover:bg-slate-700 dark:hover:text-slate-100"
                onClick={(e) => {
                  e.stopPropagation();
                  onChange(value.filter((n) => n !== name));
                }}
              >
                <X className="h-3 w-3" />
              </button>
            )}
          </span>
        ))}
        <input
          ref={inputRef}
          role="combobox"
          aria-expanded={open}
          aria-controls={listId}
          aria-autocomplete="list"
          aria-activedescendant={open && rows[highlight] ? `${listId}-${highlight}` : undefined}
          aria-label={placeholder}
          value={input}
          disabled={disabled}
          placeholder={value.length === 0 ? placeholder : undefined}
          onChange={(e) => {
            setInput(e.target.value);
            show(true);
          }}
          onFocus={() => show(true)}
          onKeyDown={onKeyDown}
          className="h-6 min-w-[6rem] flex-1 bg-transparent text-sm text-slate-900 outline-none placeholder:text-slate-400 disabled:cursor-not-allowed dark:text-slate-100 dark:placeholder:text-slate-500"
        />
      </div>
      {open &&
        placement &&
        createPortal(
          <div
            ref={list}
            id={listId}
            role="listbox"
            style={{ top: placement.top, left: placement.left, width: placement.width }}
            className="absolute z-[90] max-h-52 overflow-y-auto rounded-lg border border-slate-200 bg-white p-1 text-sm shadow-xl dark:border-slate-700 dark:bg-slate-800"
          >
            {empty !== null ? (
              <div className="px-2 py-1.5 text-slate-500 dark:text-slate-400">{empty}</div>
            ) : (
              rows.map((row, index) => (
                <div
                  key={row.kind === 'tag' ? row.tag.id : 'create'}
                  id={`${listId}-${index}`}
                  role="option"
                  aria-selected={index === highlight}
                  onPointerMove={() => index !== highlight && setHighlight(index)}
                  // Keep the focus in the input while the pointer chooses.
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => choose(row)}
                  className={cn(
                    'flex cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 text-slate-700 dark:text-slate-200',
                    index === highlight && 'bg-slate-100 dark:bg-slate-700',
                  )}
                >
                  {row.kind === 'tag' ? (
                    <>
                      <span aria-hidden className="h-2 w-2 shrink-0 rounded-full" style={{ backgroundColor: tagDisplayColor(row.tag.name, row.tag.color) }} />
                      <span className="min-w-0 flex-1 truncate">{row.tag.name}</span>
                      <span className="shrink-0 text-xs text-slate-400">{row.tag.count}</span>
                    </>
                  ) : (
                    <>
                      <Plus aria-hidden className="h-3.5 w-3.5 shrink-0 text-blue-600 dark:text-blue-400" />
                      <span className="min-w-0 flex-1 truncate">{createLabel(row.name)}</span>
                    </>
                  )}
                </div>
              ))
            )}
          </div>,
          placement.host,
        )}
    </>
  );
}
