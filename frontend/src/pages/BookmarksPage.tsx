import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LocalApiClient } from '../lib/api/client';
import { useAppSettingsStore } from '../stores/appSettings';
import { useSpaceStore } from '../stores/space';
import type { Bookmark } from '../types/models';
import { PlaceholderPage } from './PlaceholderPage';

// Until the full bookmarks page lands: the top level of the current space, reloaded on every refresh.
export function BookmarksPage() {
  const { t } = useTranslation('bookmarks');
  const spaceId = useSpaceStore((s) => s.currentSpaceId);
  const refresh = useAppSettingsStore((s) => s.bookmarkRefreshTrigger);
  const [items, setItems] = useState<Bookmark[]>([]);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!spaceId) return;
    let live = true;
    LocalApiClient.getFolderChildren(spaceId, null).then(
      (list) => {
        if (!live) return;
        setItems(list);
        setError(null);
      },
      (err: unknown) => {
        if (live) setError(err instanceof Error ? err.message : t('error.loadFailed'));
      },
    );
    return () => {
      live = false;
    };
  }, [spaceId, refresh, t]);

  return (
    <PlaceholderPage title={t('nav.bookmarks')}>
      {error && (
        <p role="alert" className="mt-4 text-sm text-red-600 dark:text-red-400">
          {error}
        </p>
      )}
      <ul data-testid="bookmark-list" className="mt-4 space-y-1 text-sm text-slate-700 dark:text-slate-300">
        {items.map((b) => (
          <li key={b.id}>{b.title || t('noTitle')}</li>
        ))}
      </ul>
    </PlaceholderPage>
  );
}
