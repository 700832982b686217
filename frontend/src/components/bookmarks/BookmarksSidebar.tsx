import { ChevronRight, Clock, Heart, House, type LucideIcon } from 'lucide-react';
import { memo, type ReactNode, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { cn } from '../../lib/utils';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import type { ReadFailure } from '../../lib/api/failure';
import type { TagInfo } from '../../types/models';
import { readFailureWords } from '../common/failureWords';
import { FailureNote } from '../common/FailureNote';
import { TagContextMenu } from '../dialogs';
import { changeTagColor, moveIntoFolder, showFolder, showTag } from './actions';
import { FolderTree } from './FolderTree';
import type { FolderNode } from '../../lib/folders';
import { tagDotColor } from './tagColors';
import { useDropTarget } from './useDropTarget';

interface SidebarProps {
  /** The space the folders and tags shown are of: what is dropped or changed here goes to it. */
  spaceId: string | null;
  folders: FolderNode[];
  /** Why the space's folders could not be read, while there are none to show. */
  foldersFailure?: ReadFailure | null;
  onRetryFolders?: () => void;
  favoriteCount: number;
  tags: TagInfo[];
}

export function BookmarksSidebar({ spaceId, folders, foldersFailure = null, onRetryFolders, favoriteCount, tags }: SidebarProps) {
  const { t } = useTranslation('bookmarks');
  const { viewMode, currentFolderId, setViewMode } = useBookmarkViewStore(
    useShallow((s) => ({ viewMode: s.viewMode, currentFolderId: s.currentFolderId, setViewMode: s.setViewMode })),
  );
  const allBookmarksDrop = useDropTarget((ids) => {
    if (spaceId !== null) void moveIntoFolder(spaceId, ids, '');
  });
  // Kept as an element, not a ref: the tree follows its scrolling from the moment it is attached.
  const [aside, setAside] = useState<HTMLElement | null>(null);

  return (
    <aside
      ref={setAside}
      aria-label={t('nav.bookmarks')}
      className="flex w-64 shrink-0 flex-col overflow-y-auto border-r border-slate-200 bg-slate-50/80 px-2 py-3 dark:border-slate-800 dark:bg-slate-900/60"
    >
      <Heading>{t('nav.smartLists')}</Heading>
      <SidebarItem
        icon={Heart}
        label={t('nav.favorites')}
        active={viewMode === 'favorites'}
        onClick={() => setViewMode('favorites')}
        badge={favoriteCount > 0 ? favoriteCount : undefined}
      />
      <SidebarItem
        icon={Clock}
        label={t('nav.recentlyAdded')}
        active={viewMode === 'recently-added'}
        onClick={() => setViewMode('recently-added')}
      />
      <SidebarItem
        icon={House}
        label={t('nav.allBookmarks')}
        active={viewMode === 'folder' && currentFolderId === null}
        onClick={() => showFolder(null)}
        dropOver={allBookmarksDrop.isOver}
        dropHandlers={allBookmarksDrop.handlers}
      />

      {folders.length > 0 && (
        <>
          <Separator />
          <Heading>{t('nav.folders')}</Heading>
          <FolderTree spaceId={spaceId} nodes={folders} scroller={aside} />
        </>
      )}
      {folders.length === 0 && foldersFailure && <FoldersFailure failure={foldersFailure} onRetry={onRetryFolders} />}

      {tags.length > 0 && (
        <>
          <Separator />
          <TagSection spaceId={spaceId} tags={tags} />
        </>
      )}
    </aside>
  );
}

/** In place of the tree: the folders could not be read, and what can help. */
function FoldersFailure({ failure, onRetry }: { failure: ReadFailure; onRetry?: () => void }) {
  const { t } = useTranslation('bookmarks');
  const texts = {
    connectionLost: t('foldersError.connectionLost'),
    unexpectedAnswer: (status: number) => t('foldersError.unexpectedAnswer', { status }),
    failed: t('foldersError.failed'),
  };
  const words = readFailureWords(failure, texts, t);
  // The list beside says at length that the app has restarted; the sidebar needs only its own part.
  if (words.reload) words.text = texts.failed;
  return (
    <>
      <Separator />
      <Heading>{t('nav.folders')}</Heading>
      <FailureNote words={words} onRetry={onRetry} className="px-2 pb-1 pt-0.5" />
    </>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return (
    <h2 className="px-2 pb-1 pt-1 text-xs font-semibold uppercase tracking-wide text-slate-500 dark:text-slate-400">
      {children}
    </h2>
  );
}

function Separator() {
  return <div role="separator" className="mx-2 my-2 h-px shrink-0 bg-slate-200 dark:bg-slate-800" />;
}

interface SidebarItemProps {
  icon: LucideIcon;
  label: string;
  active: boolean;
  onClick: () => void;
  badge?: number;
  dropOver?: boolean;
  dropHandlers?: ReturnType<typeof useDropTarget>['handlers'];
}

function SidebarItem({ icon: Icon, label, active, onClick, badge, dropOver, dropHandlers }: SidebarItemProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-current={active ? 'true' : undefined}
      {...dropHandlers}
      className={cn(
        'flex h-8 w-full shrink-0 items-center gap-2 rounded-md px-2 text-left text-sm outline-none focus-visible:ring-2 focus-visible:ring-blue-500',
        active
          ? 'bg-blue-100 font-medium text-blue-700 dark:bg-blue-500/20 dark:text-blue-300'
          : 'text-slate-700 hover:bg-slate-200/70 dark:text-slate-300 dark:hover:bg-slate-800',
        dropOver && 'ring-2 ring-inset ring-blue-500',
      )}
    >
      <Icon aria-hidden className="h-4 w-4 shrink-0" />
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {badge !== undefined && (
        <span
          data-testid="favorites-badge"
          className="min-w-[1.25rem] rounded-full bg-slate-200 px-1.5 text-center text-xs font-medium leading-5 text-slate-600 dark:bg-slate-700 dark:text-slate-300"
        >
          {badge}
        </span>
      )}
    </button>
  );
}

function TagSection({ spaceId, tags }: { spaceId: string | null; tags: TagInfo[] }) {
  const { t } = useTranslation('bookmarks');
  const [open, setOpen] = useState(true);
  return (
    <div className="flex flex-col">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex h-7 shrink-0 items-center gap-1 rounded-md px-2 text-xs font-semibold uppercase tracking-wide text-slate-500 hover:bg-slate-200/70 dark:text-slate-400 dark:hover:bg-slate-800"
      >
        <ChevronRight aria-hidden className={cn('h-3.5 w-3.5 transition-transform', open && 'rotate-90')} />
        <span className="flex-1 text-left">{t('nav.tags')}</span>
        <span className="font-normal normal-case tabular-nums">{tags.length}</span>
      </button>
      {open && (
        <ul aria-label={t('nav.tags')} className="mt-1 flex flex-col gap-px">
          {tags.map((tag) => (
            <TagRow key={tag.id} spaceId={spaceId} tag={tag} />
          ))}
        </ul>
      )}
    </div>
  );
}

const TagRow = memo(function TagRow({ spaceId, tag }: { spaceId: string | null; tag: TagInfo }) {
  const selected = useBookmarkViewStore((s) => s.viewMode === 'tag' && s.selectedTag === tag.name);
  const openRename = useBookmarkViewStore((s) => s.openRenameTagDialog);
  const openDelete = useBookmarkViewStore((s) => s.openDeleteTagDialog);
  return (
    <li>
      <TagContextMenu
        tagId={tag.id}
        name={tag.name}
        count={tag.count}
        color={tag.color}
        onRename={(name) => openRename(name, spaceId)}
        onDelete={(name, count) => openDelete(name, count, spaceId)}
        onChangeColor={(id, color) => {
          if (spaceId !== null) void changeTagColor(spaceId, id, color);
        }}
      >
        <button
          type="button"
          data-tag={tag.name}
          onClick={() => showTag(tag.name)}
          aria-current={selected ? 'true' : undefined}
          title={tag.name}
          className={cn(
            'flex h-8 w-full items-center gap-2 rounded-md px-2 text-left text-sm outline-none focus-visible:ring-2 focus-visible:ring-blue-500',
            selected
              ? 'bg-blue-100 font-medium text-blue-700 dark:bg-blue-500/20 dark:text-blue-300'
              : 'text-slate-700 hover:bg-slate-200/70 dark:text-slate-300 dark:hover:bg-slate-800',
          )}
        >
          <span aria-hidden className="ml-1 h-2.5 w-2.5 shrink-0 rounded-full" style={{ backgroundColor: tagDotColor(tag) }} />
          <span className="min-w-0 flex-1 truncate">{tag.name}</span>
          <span className="text-xs tabular-nums text-slate-400 dark:text-slate-500">{tag.count}</span>
        </button>
      </TagContextMenu>
    </li>
  );
});
