import enAi from './locales/en/ai.json';
import enBookmarks from './locales/en/bookmarks.json';
import enCommon from './locales/en/common.json';
import enSearch from './locales/en/search.json';
import enSettings from './locales/en/settings.json';
import enSpaces from './locales/en/spaces.json';
import zhAi from './locales/zh/ai.json';
import zhBookmarks from './locales/zh/bookmarks.json';
import zhCommon from './locales/zh/common.json';
import zhSearch from './locales/zh/search.json';
import zhSettings from './locales/zh/settings.json';
import zhSpaces from './locales/zh/spaces.json';

export const NAMESPACES = ['common', 'bookmarks', 'ai', 'settings', 'spaces', 'search'] as const;
export type Namespace = (typeof NAMESPACES)[number];

export const resources = {
  zh: { common: zhCommon, bookmarks: zhBookmarks, ai: zhAi, settings: zhSettings, spaces: zhSpaces, search: zhSearch },
  en: { common: enCommon, bookmarks: enBookmarks, ai: enAi, settings: enSettings, spaces: enSpaces, search: enSearch },
} as const;
