import type { AddEditDialogState } from '../../stores/bookmarkView';
import type { Bookmark, CreateBookmarkFields, MoveBookmarkFields, UpdateBookmarkFields } from '../../types/models';

// The add/edit form and the requests it turns into.

export interface BookmarkForm {
  type: 'bookmark' | 'folder';
  title: string;
  url: string;
  description: string;
  tags: string[];
  parentId: string | null;
}

export function initialForm(dialog: AddEditDialogState): BookmarkForm {
  const item = dialog.mode === 'edit' ? dialog.editingBookmark : null;
  if (item) {
    return {
      type: item.isFolder ? 'folder' : 'bookmark',
      title: item.title,
      url: item.url ?? '',
      description: item.description ?? '',
      tags: item.tags.map((t) => t.name),
      parentId: item.parentId,
    };
  }
  return { type: dialog.type, title: '', url: '', description: '', tags: [], parentId: dialog.parentFolderId };
}

/** The translation key of what is missing, or null when the form can be sent. */
export function formProblem(form: BookmarkForm): 'validation.titleRequired' | 'validation.urlRequired' | null {
  if (form.title.trim() === '') return 'validation.titleRequired';
  if (form.type === 'bookmark' && form.url.trim() === '') return 'validation.urlRequired';
  return null;
}

const urlOf = (form: BookmarkForm) => (form.type === 'bookmark' ? form.url.trim() : null);

export function createFields(form: BookmarkForm): CreateBookmarkFields {
  const description = form.description.trim();
  return {
    title: form.title.trim(),
    url: urlOf(form),
    description: description === '' ? null : description,
    tags: form.tags,
    parentId: form.parentId,
    isFolder: form.type === 'folder',
  };
}

/**
 * The changes of an edit. An emptied description that was set goes as the empty text: the server
 * keeps the stored value for a null, so null would bring the old text back.
 */
export function updateFields(form: BookmarkForm, item: Bookmark): UpdateBookmarkFields {
  const description = form.description.trim();
  const hadDescription = (item.description ?? '') !== '';
  return {
    title: form.title.trim(),
    url: urlOf(form),
    description: description !== '' ? description : hadDescription ? '' : null,
    tags: form.tags,
  };
}

/** The move of an edit, when the target folder changed; the top level is the empty text. */
export function moveFields(form: BookmarkForm, item: Bookmark, spaceId: string | null): MoveBookmarkFields | null {
  if (form.parentId === item.parentId) return null;
  return { newParentId: form.parentId ?? '', spaceId };
}
