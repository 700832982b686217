import { useTranslation } from 'react-i18next';
import type { ReadFailure } from '../../lib/api/failure';
import { bookmarksReadTexts, readFailureWords } from '../common/failureWords';
import { ErrorState } from '../ui';

/** A failed read of the list, told in the page's language, with what can help: Retry or a reload. */
export function ListLoadError({ failure, onRetry }: { failure: ReadFailure; onRetry: () => void }) {
  const { t } = useTranslation('bookmarks');
  const words = readFailureWords(failure, bookmarksReadTexts(t, t('error.loadFailed')), t);
  // The page's token is gone for good: only a reload brings the new one.
  const action = words.reload ? { label: t('listError.reloadPage'), onClick: () => window.location.reload() } : undefined;
  return <ErrorState message={words.text} detail={words.detail} onRetry={onRetry} action={action} />;
}
