import { BookmarksView } from '../components/bookmarks/BookmarksView';

/** The route "/": the sidebar, the path, the toolbar and the list of the current space. */
export function BookmarksPage() {
  return <BookmarksView />;
}
