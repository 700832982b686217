import { useTranslation } from 'react-i18next';
import type { ReadFailure } from '../../lib/api/failure';
import { ErrorState } from '../ui';

/** A failed read of the list, told in the page's language, with what can help: Retry or a reload. */
export function ListLoadError({ failure, onRetry }: { failure: ReadFailure; onRetry: () => void }) {
  const { t } = useTranslation('bookmarks');
  switch (failure.kind) {
    case 'expired':
      // The page's token is gone for good: only a reload brings the new one.
      return (
        <ErrorState
          message={t('listError.sessionExpired')}
          action={{ label: t('listError.reloadPage'), onClick: () => window.location.reload() }}
        />
      );
    case 'connection':
      return <ErrorState message={t('listError.connectionLost')} onRetry={onRetry} />;
    case 'answer':
      return <ErrorState message={t('listError.unexpectedAnswer', { status: failure.status })} onRetry={onRetry} />;
    case 'message':
      return <ErrorState message={failure.message} onRetry={onRetry} />;
    default:
      return <ErrorState message={t('error.loadFailed')} onRetry={onRetry} />;
  }
}
