// The props through which the bookmarks page mounts the bookmark and tag dialogs.

export interface TagContextMenuProps {
  tagId: string;
  name: string;
  count: number;
  color: string | null;
  onRename: (name: string) => void;
  onDelete: (name: string, count: number) => void;
  /** A palette colour's reference value, or null for the automatic colour. */
  onChangeColor: (tagId: string, color: string | null) => void;
  /** The sidebar row the menu opens on (right click). */
  children: React.ReactNode;
}

export interface RenameTagDialogProps {
  open: boolean;
  tagName: string;
  /** The space of the tag; once the page has left it, the dialog says so and renames nothing. */
  spaceId: string | null;
  onClose: () => void;
  /** Rejects with the failure, which the dialog shows. */
  onConfirm: (oldName: string, newName: string) => Promise<void>;
}

export interface DeleteTagDialogProps {
  open: boolean;
  tagName: string;
  /** The space of the tag; once the page has left it, the dialog says so and deletes nothing. */
  spaceId: string | null;
  bookmarkCount: number;
  onClose: () => void;
  /** Rejects with the failure, which the dialog shows. */
  onConfirm: (name: string) => Promise<void>;
}
