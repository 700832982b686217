// The bookmarks page as the dialog journeys drive it: opening it with its writes recorded, and
// reaching the dialogs through the toolbar, the row menu and edit mode.
import { item } from './bookmarks-page.mjs';
import { newPage } from './journey.mjs';

/**
 * A fresh page on the bookmarks page of `spaceId` served by `server`; every API write the page
 * sends is recorded as { method, path, body }.
 */
export async function openBookmarksPage(server, spaceId, { settings } = {}) {
  const page = await newPage({ settings, spaceId });
  const writes = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname.startsWith('/api/') && r.method() !== 'GET') {
      writes.push({ method: r.method(), path: url.pathname, body: r.postDataJSON() });
    }
  });
  await page.goto(server.url('/'));
  await page.getByRole('toolbar').waitFor();
  return { page, writes };
}

export const dialog = (page, name) => page.getByRole('dialog', { name });
export const tagBox = (page) => page.getByRole('dialog').getByRole('combobox');
export const chips = async (page) =>
  (await page.getByRole('dialog').getByTestId('tag-chip').allInnerTexts()).map((t) => t.trim());
export const options = async (page) =>
  (await page.getByRole('listbox').getByRole('option').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());

/** Opens the add dialog through the toolbar's add menu. */
export async function openAdd(page, which = 'Add Bookmark', add = 'Add') {
  await page.getByRole('toolbar').getByRole('button', { name: add, exact: true }).click();
  await page.getByRole('menuitem', { name: which }).click();
  return dialog(page, which);
}

/** Chooses an action of an item's right-click menu. */
export async function contextAction(page, id, action) {
  await item(page, id).click({ button: 'right' });
  await page.getByRole('menuitem', { name: action, exact: true }).click();
}

export async function selectInEditMode(page, ids, edit = 'Edit') {
  await page.getByRole('toolbar').getByRole('button', { name: edit, exact: true }).click();
  for (const id of ids) await item(page, id).click();
}
