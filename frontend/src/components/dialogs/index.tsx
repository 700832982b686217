// Mount points of the bookmark and tag dialogs; the dialogs themselves are being built.
import type { DeleteTagDialogProps, RenameTagDialogProps, TagContextMenuProps } from './contracts';

/** The add/edit, delete and move dialogs, driven by the bookmark view store. */
export function BookmarkDialogs() {
  return null;
}

export function TagContextMenu({ children }: TagContextMenuProps) {
  return <>{children}</>;
}

export function RenameTagDialog(_props: RenameTagDialogProps) {
  return null;
}

export function DeleteTagDialog(_props: DeleteTagDialogProps) {
  return null;
}
