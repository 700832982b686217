import { useTranslation } from 'react-i18next';
import { useShallow } from 'zustand/react/shallow';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { BookmarkDialogs, DeleteTagDialog, RenameTagDialog } from '../dialogs';
import { LoadingState } from '../ui';
import { deleteTag, renameTag } from './actions';
import { Breadcrumb, useBreadcrumb } from './Breadcrumb';
import { BookmarkList } from './BookmarkList';
import { ListLoadError } from './ListLoadError';
import { BookmarksSidebar } from './BookmarksSidebar';
import { BookmarkToolbar, useDisplayMode } from './BookmarkToolbar';
import { useBookmarksData } from './useBookmarksData';

export function BookmarksView() {
  const { t } = useTranslation('bookmarks');
  const data = useBookmarksData();
  const mode = useDisplayMode();
  const path = useBreadcrumb();
  const { renameTagDialog, deleteTagDialog, closeRenameTagDialog, closeDeleteTagDialog } = useBookmarkViewStore(
    useShallow((s) => ({
      renameTagDialog: s.renameTagDialog,
      deleteTagDialog: s.deleteTagDialog,
      closeRenameTagDialog: s.closeRenameTagDialog,
      closeDeleteTagDialog: s.closeDeleteTagDialog,
    })),
  );

  // One outage fails the path and the list together: the list's notice speaks for both (the path
  // keeps its names), and a Retry reads both again.
  const retry = () => {
    data.retry();
    path.retry();
  };
  const pathFailure = data.ready && data.error === null ? path.failure : null;
  let content;
  if (!data.ready) content = <LoadingState />;
  else if (data.error !== null) content = <ListLoadError failure={data.error} onRetry={retry} />;
  else if (data.spaceId !== null) {
    content = <BookmarkList spaceId={data.spaceId} items={data.items} mode={mode} onFavoriteChanged={data.reloadAfterFavorite} />;
  }
  // Each tag dialog writes into the space of the tag it was opened for.
  const renameSpace = renameTagDialog.spaceId;
  const deleteSpace = deleteTagDialog.spaceId;

  return (
    <div className="flex h-full min-h-0 bg-white dark:bg-slate-900">
      <h1 className="sr-only">{t('nav.bookmarks')}</h1>
      <BookmarksSidebar
        spaceId={data.spaceId}
        folders={data.folders}
        foldersFailure={data.foldersFailure}
        onRetryFolders={data.retryFolders}
        favoriteCount={data.favoriteCount}
        tags={data.tags}
      />
      <section className="flex min-w-0 flex-1 flex-col">
        <Breadcrumb failure={pathFailure} onRetry={retry} />
        <BookmarkToolbar items={data.items} />
        <div className="flex min-h-0 flex-1 flex-col">{content}</div>
      </section>
      <BookmarkDialogs />
      <RenameTagDialog
        open={renameTagDialog.open}
        tagName={renameTagDialog.tagName}
        spaceId={renameSpace}
        onClose={closeRenameTagDialog}
        onConfirm={(oldName, newName) => (renameSpace === null ? Promise.resolve() : renameTag(renameSpace, oldName, newName))}
      />
      <DeleteTagDialog
        open={deleteTagDialog.open}
        tagName={deleteTagDialog.tagName}
        bookmarkCount={deleteTagDialog.bookmarkCount}
        spaceId={deleteSpace}
        onClose={closeDeleteTagDialog}
        onConfirm={(name) => (deleteSpace === null ? Promise.resolve() : deleteTag(deleteSpace, name))}
      />
    </div>
  );
}
