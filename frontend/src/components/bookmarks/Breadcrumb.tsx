import { House } from 'lucide-react';
import { Fragment, useEffect, useRef } from 'react';
import type { TFunction } from 'i18next';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { useShallow } from 'zustand/react/shallow';
import { ApiError, LocalApiClient } from '../../lib/api/client';
import { useAppSettingsStore } from '../../stores/appSettings';
import { type BreadcrumbItem, useBookmarkViewStore } from '../../stores/bookmarkView';
import { useFolderListStore } from '../../stores/folderList';
import { findFolderTitle } from '../dialogs/folderTree';
import { readSpacesAgain } from '../spaces/goneSpace';
import { showFolder } from './actions';
import { folderPath } from './breadcrumb';

/**
 * Says that the current folder is gone and shows the top level instead; reading that list reads the
 * folders again too, so the sidebar and the choosers lose it.
 */
function leaveGoneFolder(id: string, title: string | null, t: TFunction<'bookmarks'>) {
  const text = title === null ? t('folderGone.unnamed') : t('folderGone.named', { title: title || t('noTitle') });
  toast.warning(text, { id: `folder-gone-${id}` });
  showFolder(null);
}

/** Rebuilds the path above the list whenever the context changes. */
export function useBreadcrumb() {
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

  useEffect(() => {
    const mine = ++seq.current;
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
    // still answer, as an empty list, so without this it would pass for an empty folder.
    let gone = false;
    const read = (id: string) =>
      LocalApiClient.getBookmark(id).catch((err: unknown) => {
        if (id === currentFolderId && err instanceof ApiError && err.code === 'NOT_FOUND') gone = true;
        throw err;
      });
    void folderPath(currentFolderId, read).then(async (path) => {
      if (mine !== seq.current) return;
      if (gone) {
        // A folder goes with its space: when that is what went, the page leaves the space instead.
        const left = await readSpacesAgain();
        if (left === null && mine === seq.current) leaveGoneFolder(currentFolderId, title, t);
      } else {
        setBreadcrumb([root, ...path]);
      }
    });
  }, [viewMode, currentFolderId, selectedTag, setBreadcrumb, t, i18n.language, refresh]);
}

export function Breadcrumb() {
  const { t } = useTranslation('bookmarks');
  const items = useBookmarkViewStore((s) => s.breadcrumb);
  return (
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
  );
}
