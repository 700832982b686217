import { ExternalLink, Folder, FolderOpen, Search, X } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { openExternal } from '../../lib/external';
import { cn } from '../../lib/utils';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { useSpaceStore } from '../../stores/space';
import type { Bookmark } from '../../types/models';
import { bookmarksReadTexts, readFailureWords } from '../common/failureWords';
import { FailureNote } from '../common/FailureNote';
import { Spinner } from '../ui';
import { Highlighted } from './Highlighted';
import { useSearch } from './useSearch';

const kbdClass =
  'rounded border border-slate-200 bg-white px-1.5 py-px font-sans text-[11px] font-medium leading-4 text-slate-500 dark:border-slate-600 dark:bg-slate-700 dark:text-slate-300';

/** The header's search: searches the current space while typing and jumps to a result. */
export function SearchBox() {
  const { t } = useTranslation('search');
  const spaceId = useSpaceStore((s) => s.currentSpaceId);
  const navigate = useNavigate();
  const showFolder = (folderId: string) => {
    const view = useBookmarkViewStore.getState();
    view.setViewMode('folder');
    view.setCurrentFolder(folderId);
    navigate('/');
  };

  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const [brokenIcons, setBrokenIcons] = useState<Set<string>>(new Set());
  const search = useSearch(spaceId);
  const box = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const listId = useId();

  // Control+K (and Command+K) from anywhere.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        input.current?.focus();
        setOpen(true);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    if (!open) return;
    const outside = (e: PointerEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', outside, true);
    return () => document.removeEventListener('pointerdown', outside, true);
  }, [open]);

  // The highlighted row stays in view while the arrows walk the list.
  useEffect(() => {
    list.current?.querySelector(`[data-index="${search.highlighted}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [search.highlighted]);

  const reset = () => {
    setOpen(false);
    setText('');
    search.clear();
  };

  // The text was typed for the space that was current; a switch starts the box afresh.
  const textSpace = useRef(spaceId);
  useEffect(() => {
    if (textSpace.current === spaceId) return;
    textSpace.current = spaceId;
    setOpen(false);
    setText('');
  }, [spaceId]);

  const openResult = (item: Bookmark) => {
    if (item.isFolder) showFolder(item.id);
    else if (item.url) void openExternal(item.url);
    reset();
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    const count = search.results.length;
    if (e.key === 'Escape') {
      e.preventDefault();
      setOpen(false);
      input.current?.blur();
      return;
    }
    if (!open || count === 0) return;
    if (e.key === 'ArrowDown') search.setHighlighted((search.highlighted + 1) % count);
    else if (e.key === 'ArrowUp') search.setHighlighted((search.highlighted - 1 + count) % count);
    else if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
      const item = search.results[search.highlighted];
      if (item) openResult(item);
    } else return;
    e.preventDefault();
  };

  const showList = open && (text !== '' || search.results.length > 0);
  const message = (children: React.ReactNode) => (
    <div role="status" className="flex items-center gap-2 px-4 py-3 text-sm text-slate-500 dark:text-slate-400">
      {children}
    </div>
  );
  let body: React.ReactNode = null;
  if (search.searching) {
    body = message(
      <>
        <Spinner className="h-4 w-4" />
        {t('searching')}
      </>,
    );
  } else if (search.failure !== null && text.trim() !== '') {
    const words = readFailureWords(search.failure, bookmarksReadTexts(t, t('failed')), t);
    body = <FailureNote words={words} onRetry={() => search.runNow(text)} className="px-4 py-3" />;
  } else if (search.results.length === 0) {
    if (text.trim() !== '') body = message(t('noResults'));
  } else {
    body = (
      <ul ref={list} id={listId} role="listbox" aria-label={t('placeholder')} className="max-h-80 overflow-y-auto p-1">
        {search.results.map((item, index) => (
          <ResultRow
            key={item.id}
            id={`${listId}-${index}`}
            index={index}
            item={item}
            query={text}
            path={search.paths[item.id]}
            highlighted={index === search.highlighted}
            iconBroken={brokenIcons.has(item.id)}
            onIconError={() => setBrokenIcons((prev) => new Set(prev).add(item.id))}
            onPoint={() => index !== search.highlighted && search.setHighlighted(index)}
            onOpen={() => openResult(item)}
            onOpenLocation={() => {
              if (item.parentId) showFolder(item.parentId);
              reset();
            }}
          />
        ))}
      </ul>
    );
  }
  const activeId = showList && search.results[search.highlighted] ? `${listId}-${search.highlighted}` : undefined;

  return (
    <div ref={box} className="relative w-full max-w-md">
      <Search aria-hidden className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-slate-400" />
      <input
        ref={input}
        type="text"
        role="combobox"
        aria-expanded={showList}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={activeId}
        aria-label={t('placeholder')}
        placeholder={t('placeholder')}
        value={text}
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => {
          setText(e.target.value);
          setOpen(true);
          search.schedule(e.target.value);
        }}
        onFocus={() => text !== '' && setOpen(true)}
        onKeyDown={onKeyDown}
        className="h-9 w-full rounded-md border border-slate-200 bg-slate-50 pl-9 pr-16 text-sm text-slate-900 outline-none transition-colors placeholder:text-slate-400 focus:border-blue-500 focus:bg-white focus:ring-2 focus:ring-blue-500/20 dark:border-slate-700 dark:bg-slate-800 dark:text-slate-100 dark:focus:bg-slate-800"
      />
      <div className="absolute inset-y-0 right-2 flex items-center">
        {text !== '' ? (
          <button
            type="button"
            aria-label={t('common:actions.clearAll')}
            title={t('common:actions.clearAll')}
            // Keep the focus in the input.
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              setText('');
              search.clear();
              input.current?.focus();
            }}
            className="rounded p-1 text-slate-400 hover:bg-slate-200 hover:text-slate-600 dark:hover:bg-slate-700 dark:hover:text-slate-200"
          >
            <X className="h-3.5 w-3.5" />
          </button>
        ) : (
          <span aria-hidden className="pointer-events-none hidden items-center gap-0.5 md:flex">
            <kbd className={kbdClass}>Ctrl</kbd>
            <kbd className={kbdClass}>K</kbd>
          </span>
        )}
      </div>

      {showList && body && (
        <div className="absolute left-0 right-0 top-full z-30 mt-1.5 overflow-hidden rounded-lg border border-slate-200 bg-white shadow-xl dark:border-slate-700 dark:bg-slate-800">
          {body}
        </div>
      )}
    </div>
  );
}

interface ResultRowProps {
  id: string;
  index: number;
  item: Bookmark;
  query: string;
  path: { id: string; title: string }[] | undefined;
  highlighted: boolean;
  iconBroken: boolean;
  onIconError: () => void;
  onPoint: () => void;
  onOpen: () => void;
  onOpenLocation: () => void;
}

function ResultRow({ id, index, item, query, path, highlighted, iconBroken, onIconError, onPoint, onOpen, onOpenLocation }: ResultRowProps) {
  const { t } = useTranslation('search');
  const inFolder = item.parentId !== null && item.parentId !== '';
  const icon = item.isFolder ? (
    <Folder className="h-4 w-4 text-amber-500" />
  ) : item.favicon && !iconBroken ? (
    <img src={item.favicon} alt="" className="h-4 w-4 rounded-sm object-contain" onError={onIconError} />
  ) : (
    <ExternalLink className="h-4 w-4 text-slate-400" />
  );
  return (
    <li
      id={id}
      data-index={index}
      role="option"
      aria-selected={highlighted}
      onPointerMove={onPoint}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onOpen}
      className={cn(
        'group flex cursor-pointer items-start gap-3 rounded-md px-3 py-2',
        highlighted && 'bg-blue-50 dark:bg-slate-700/70',
      )}
    >
      <span aria-hidden className="mt-0.5 flex h-4 w-4 shrink-0 items-center justify-center">
        {icon}
      </span>
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-medium text-slate-900 dark:text-slate-100">
          {item.title ? <Highlighted text={item.title} query={query} /> : t('bookmarks:noTitle')}
        </div>
        {item.description && (
          <div className="truncate text-xs text-slate-600 dark:text-slate-300">
            <Highlighted text={item.description} query={query} />
          </div>
        )}
        {item.url && (
          <div className="truncate text-xs text-slate-400 dark:text-slate-500">
            <Highlighted text={item.url} query={query} />
          </div>
        )}
        {path && path.length > 0 && (
          <div className="mt-0.5 flex min-w-0 items-center gap-1 text-xs text-slate-500 dark:text-slate-400">
            <Folder aria-hidden className="h-3 w-3 shrink-0" />
            <span className="truncate">{path.map((p) => p.title).join(' / ')}</span>
          </div>
        )}
      </div>
      {!item.isFolder && inFolder && (
        <button
          type="button"
          title={t('openLocation')}
          aria-label={t('openLocation')}
          onClick={(e) => {
            e.stopPropagation();
            onOpenLocation();
          }}
          className="invisible shrink-0 self-center rounded p-1 text-slate-400 hover:bg-slate-200 hover:text-slate-700 group-hover:visible dark:hover:bg-slate-600 dark:hover:text-slate-100"
        >
          <FolderOpen className="h-4 w-4" />
        </button>
      )}
    </li>
  );
}
