import { House, TriangleAlert } from 'lucide-react';
import { Fragment, useCallback, useEffect, useRef, useState } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { useShallow } from 'zustand/react/shallow';
import { ApiError, LocalApiClient } from '../../lib/api/client';
import { type ReadFailure, readFailure } from '../../lib/api/failure';
import { useAppSettingsStore } from '../../stores/appSettings';
import { type BreadcrumbItem, useBookmarkViewStore } from '../../stores/bookmarkView';
import { useFolderListStore } from '../../stores/folderList';
import { readFailureWords } from '../common/failureWords';
import { Button } from '../ui';
import { findFolderTitle } from '../dialogs/folderTree';
import { readSpacesAgain } from '../spaces/goneSpace';
import { showFolder } from './actions';
import { folderPath, folderPathInTree } from './breadcrumb';

/**
 * Says that the current folder is gone and shows the top level instead; reading that list reads the
 * folders again too, so the sidebar and the choosers lose it.
 */
function leaveGoneFolder(id: string, title: string | null, t: TFunction<'bookmarks'>) {
  const text = title === null ? t('folderGone.unnamed') : t('folderGone.named', { title: title || t('noTitle') });
  toast.warning(text, { id: `folder-gone-${id}` });
  showFolder(null);
}

/**
 * The path of a folder whose reads failed for another reason than its being gone: the folder is
 * likely still there, so the path stays what it showed, else what the folder tree knows, else the
 * folders that were read.
 */
function keptPath(folderId: string, read: BreadcrumbItem[]): BreadcrumbItem[] {
  const shown = useBookmarkViewStore.getState().breadcrumb;
  if (shown.length > 1 && shown[shown.length - 1].id === folderId) return shown.slice(1);
  return folderPathInTree(useFolderListStore.getState().folders ?? [], folderId) ?? read;
}

/**
 * Rebuilds the path above the list whenever the context changes. Answers why the path's last read
 * failed (null when it did not), and a retry of that read.
 */
export function useBreadcrumb(): { failure: ReadFailure | null; retry: () => void } {
  const { t, i18n } = useTranslation('bookmarks');
  const { viewMode, currentFolderId, selectedTag, setBreadcrumb } = useBookmarkViewStore(
    useShallow((s) => ({
      viewMode: s.viewMode,
      currentFolderId: s.currentFolderId,
      selectedTag: s.selectedTag,
      setBreadcrumb: s.setBreadcrumb,
    })),
  );
  // A renamed folder shows its new name after the refresh that follows the change.
  const refresh = useAppSettingsStore((s) => s.bookmarkRefreshTrigger);
  const seq = useRef(0);
  const [failure, setFailure] = useState<ReadFailure | null>(null);
  const [attempt, setAttempt] = useState(0);
  const retry = useCallback(() => setAttempt((n) => n + 1), []);

  useEffect(() => {
    const mine = ++seq.current;
    setFailure(null);
    if (viewMode === 'favorites') return setBreadcrumb([{ id: null, title: t('breadcrumb.favorites') }]);
    if (viewMode === 'recently-added') return setBreadcrumb([{ id: null, title: t('breadcrumb.recentlyAdded') }]);
    if (viewMode === 'tag' && selectedTag !== null) {
      return setBreadcrumb([{ id: null, title: t('breadcrumb.tag', { tag: selectedTag }) }]);
    }
    const root: BreadcrumbItem = { id: null, title: t('breadcrumb.allBookmarks') };
    if (currentFolderId === null) return setBreadcrumb([root]);
    // Its name as the sidebar or the path had it: the folders may be read again, without it, before
    // the answer comes (or have been already, by a chooser that opened).
    const title =
      findFolderTitle(useFolderListStore.getState().folders ?? [], currentFolderId) ??
      useBookmarkViewStore.getState().breadcrumb.find((b) => b.id === currentFolderId)?.title ??
      null;
    // The folder's own read answering "not found" means another client deleted it: its children
    // still answer, as an empty list, so without this it would pass for an empty folder. Any other
    // failure says nothing of the folder being there or not.
    let gone = false;
    let failed: { err: unknown } | null = null;
    const read = (id: string) =>
      LocalApiClient.getBookmark(id).catch((err: unknown) => {
        if (err instanceof ApiError && err.code === 'NOT_FOUND') {
          if (id === currentFolderId) gone = true;
        } else {
          failed ??= { err };
        }
        throw err;
      });
    void folderPath(currentFolderId, read).then(async (path) => {
      if (mine !== seq.current) return;
      if (gone) {
        // A folder goes with its space: when that is what went, the page leaves the space instead.
        const left = await readSpacesAgain();
        if (left === null && mine === seq.current) leaveGoneFolder(currentFolderId, title, t);
      } else if (failed !== null) {
        setBreadcrumb([root, ...keptPath(currentFolderId, path)]);
        setFailure(readFailure(failed.err));
      } else {
        setBreadcrumb([root, ...path]);
      }
    });
  }, [viewMode, currentFolderId, selectedTag, setBreadcrumb, t, i18n.language, refresh, attempt]);

  return { failure, retry };
}

/** Below the path: its read failed, in the page's words, with what can help. */
function PathFailure({ failure, onRetry }: { failure: ReadFailure; onRetry: () => void }) {
  const { t } = useTranslation('bookmarks');
  const texts = {
    connectionLost: t('pathError.connectionLost'),
    unexpectedAnswer: (status: number) => t('pathError.unexpectedAnswer', { status }),
    failed: t('pathError.failed'),
  };
  const words = readFailureWords(failure, texts, t);
  return (
    <div
      data-testid="path-failure"
      className="flex min-h-9 shrink-0 items-center gap-3 border-b border-red-100 bg-red-50/70 px-4 py-1 dark:border-red-900/40 dark:bg-red-950/30"
    >
      <div role="alert" className="flex min-w-0 flex-1 items-center gap-2 text-xs text-red-700 dark:text-red-300">
        <TriangleAlert aria-hidden className="h-3.5 w-3.5 shrink-0" />
        <span className="min-w-0 break-words">
          {words.text}
          {words.detail && (
            <>
              {' '}
              <span className="text-red-600/80 dark:text-red-300/70">{words.detail}</span>
            </>
          )}
        </span>
      </div>
      <Button size="sm" className="h-7 px-2 text-xs" onClick={words.reload ? () => window.location.reload() : onRetry}>
        {words.reload ? t('listError.reloadPage') : t('common:actions.retry')}
      </Button>
    </div>
  );
}

export function Breadcrumb({ failure = null, onRetry }: { failure?: ReadFailure | null; onRetry?: () => void }) {
  const { t } = useTranslation('bookmarks');
  const items = useBookmarkViewStore((s) => s.breadcrumb);
  return (
    <>
      <nav
        aria-label="breadcrumb"
        className="flex h-11 shrink-0 items-center border-b border-slate-200 px-4 dark:border-slate-800"
      >
        <ol className="flex min-w-0 items-center gap-1 text-sm">
          {items.map((item, i) => {
            const last = i === items.length - 1;
            const title = item.title || t('noTitle');
            return (
              <Fragment key={`${item.id ?? 'root'}-${i}`}>
                {i > 0 && (
                  <li aria-hidden className="shrink-0 px-0.5 text-slate-300 dark:text-slate-600">
                    /
                  </li>
                )}
                {/* The way back to the top keeps its whole name; the folders below give way. */}
                <li className={'flex items-center ' + (last ? 'min-w-0 shrink-[8]' : i === 0 ? 'shrink-0' : 'min-w-[3rem] shrink')}>
                  {last ? (
                    <span
                      aria-current="page"
                      title={title}
                      className="flex min-w-0 items-center gap-1.5 font-medium text-slate-900 dark:text-slate-100"
                    >
                      {i === 0 && <House aria-hidden className="h-4 w-4 shrink-0 text-slate-500 dark:text-slate-400" />}
                      <span className="truncate">{title}</span>
                    </span>
                  ) : (
                    <button
                      type="button"
                      title={title}
                      onClick={() => showFolder(item.id)}
                      className="flex min-w-0 max-w-[12rem] items-center gap-1.5 rounded px-1 py-0.5 text-slate-500 hover:bg-slate-100 hover:text-slate-900 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100"
                    >
                      {i === 0 && <House aria-hidden className="h-4 w-4 shrink-0" />}
                      <span className="truncate">{title}</span>
                    </button>
                  )}
                </li>
              </Fragment>
            );
          })}
        </ol>
      </nav>
      {failure && <PathFailure failure={failure} onRetry={onRetry ?? (() => {})} />}
    </>
  );
}
