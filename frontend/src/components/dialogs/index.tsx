// The bookmark and tag dialogs the bookmarks page mounts.
import { BookmarkEditDialog } from './BookmarkEditDialog';
import { DeleteBookmarksDialog } from './DeleteBookmarksDialog';
import { FolderPickerDialog } from './FolderPickerDialog';

export { BookmarkEditDialog } from './BookmarkEditDialog';
export { DeleteBookmarksDialog } from './DeleteBookmarksDialog';
export { DeleteTagDialog } from './DeleteTagDialog';
export { FolderPickerDialog } from './FolderPickerDialog';
export { FolderSelect } from './FolderSelect';
export { RenameTagDialog } from './RenameTagDialog';
export { TagContextMenu } from './TagContextMenu';
export { TagInput } from './TagInput';

/** The add/edit, delete and move dialogs, driven by the bookmark view store. */
export function BookmarkDialogs() {
  return (
    <>
      <BookmarkEditDialog />
      <DeleteBookmarksDialog />
      <FolderPickerDialog />
    </>
  );
}
