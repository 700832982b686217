import { desktopBridge } from './desktop';

/** Every usage event the UI sends; the desktop side records them locally unless a service is configured. */
export const AnalyticsEvent = {
  APP_LAUNCHED: 'app_launched',
  BOOKMARK_CREATED: 'bookmark_created',
  BOOKMARK_DELETED: 'bookmark_deleted',
  BOOKMARK_MOVED: 'bookmark_moved',
  BOOKMARK_IMPORTED: 'bookmark_imported',
  BOOKMARK_EXPORTED: 'bookmark_exported',
  FOLDER_CREATED: 'folder_created',
  FOLDER_DELETED: 'folder_deleted',
  TAG_DELETED: 'tag_deleted',
  TAG_RENAMED: 'tag_renamed',
  SEARCH_PERFORMED: 'search_performed',
  AI_ORGANIZE_STARTED: 'ai_organize_started',
  AI_ORGANIZE_APPLIED: 'ai_organize_applied',
  AI_TAG_SUGGESTED: 'ai_tag_suggested',
  AI_TITLE_GENERATED: 'ai_title_generated',
  SPACE_CREATED: 'space_created',
  SPACE_SWITCHED: 'space_switched',
  SPACE_DELETED: 'space_deleted',
  SPACE_UPDATED: 'space_updated',
  BACKUP_CREATED: 'backup_created',
  BACKUP_RESTORED: 'backup_restored',
  BACKUP_DELETED: 'backup_deleted',
  THEME_CHANGED: 'theme_changed',
  LANGUAGE_CHANGED: 'language_changed',
  VIEW_CHANGED: 'view_changed',
  UPDATE_AVAILABLE: 'update_available',
  UPDATE_DOWNLOADED: 'update_downloaded',
  UPDATE_INSTALLED: 'update_installed',
} as const;

export type AnalyticsEventName = (typeof AnalyticsEvent)[keyof typeof AnalyticsEvent];
export type AnalyticsProps = Record<string, string | number | boolean>;

/** Fire and forget: neither the send nor its failure ever reaches the caller. */
export function trackEvent(name: AnalyticsEventName, props?: AnalyticsProps): void {
  const bridge = desktopBridge();
  if (!bridge) {
    console.debug(`[analytics] skipped outside the desktop app: ${name}`);
    return;
  }
  try {
    bridge.invoke('analytics.track_event', { name, props }).catch(() => {});
  } catch {
    // A bridge that throws synchronously is as good as a failed send.
  }
}
