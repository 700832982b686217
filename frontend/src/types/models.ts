// JSON forms of the records the local API and the desktop commands answer with.

export interface Tag {
  id: string;
  name: string;
  color: string | null;
  createdAt: string;
}

export interface Bookmark {
  id: string;
  parentId: string | null;
  title: string;
  url: string | null;
  description: string | null;
  tags: Tag[];
  favicon: string | null;
  screenshot: string | null;
  chromeId: string | null;
  addDate: number | null;
  isFolder: boolean;
  isFavorite: boolean;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
}

export interface BookmarkWithChildren extends Bookmark {
  children: BookmarkWithChildren[];
}

/** Bookmarks directly under the top level (`root`) and under each parent id (`folders`). */
export interface FolderBookmarkCounts {
  root: number;
  folders: Record<string, number>;
}

export interface PathItem {
  id: string;
  title: string;
}

export interface TagInfo {
  id: string;
  name: string;
  color: string | null;
  count: number;
}

export interface Space {
  id: string;
  name: string;
  icon: string | null;
  color: string | null;
  isDefault: boolean;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
}

export interface BookmarkStats {
  totalBookmarks: number;
  totalFolders: number;
  withDescription: number;
  withTags: number;
  favorites: number;
}

export interface AppInfo {
  name: string;
  version: string;
  description: string;
  isDev: boolean;
  httpPort: number;
}

export interface CreateBookmarkFields {
  title: string;
  parentId?: string | null;
  url?: string | null;
  description?: string | null;
  tags?: string[];
  favicon?: string | null;
  screenshot?: string | null;
  chromeId?: string | null;
  addDate?: number | null;
  sortOrder?: number | null;
  isFolder: boolean;
}

export interface UpdateBookmarkFields {
  title?: string;
  url?: string | null;
  description?: string | null;
  tags?: string[];
  favicon?: string | null;
  screenshot?: string | null;
  sortOrder?: number | null;
}

export interface MoveBookmarkFields {
  newParentId?: string | null;
  newSortOrder?: number | null;
  spaceId?: string | null;
}

export interface SearchParams {
  query: string;
  includeFolders?: boolean;
  parentId?: string | null;
  limit?: number;
  offset?: number;
}

export interface SpaceFields {
  name: string;
  icon: string | null;
  color: string | null;
}

/** The AI service settings: base address (without /chat/completions), key and model. */
export interface AiConfig {
  apiUrl: string;
  apiKey: string;
  modelName: string;
}

export interface TestConnectionResult {
  success: boolean;
  message: string;
  modelInfo?: string;
}

/** "system" follows the system (or, for titles, the original) language. */
export type AiLanguage = 'system' | 'chinese' | 'english';

export interface AiTagsConfig {
  enabled: boolean;
  maxTags: number;
  onlyExistingTags: boolean;
  language: AiLanguage;
}

export interface AiSummaryConfig {
  autoGenerate: boolean;
  language: AiLanguage;
}

export interface AiFolderConfig {
  enabled: boolean;
  language: AiLanguage;
}

export interface AiTitleConfig {
  enabled: boolean;
  autoGenerate: boolean;
  language: AiLanguage;
}

/** The four AI feature settings records, by the name of their page and route. */
export interface AiFeatureConfigs {
  tags: AiTagsConfig;
  summary: AiSummaryConfig;
  folder: AiFolderConfig;
  title: AiTitleConfig;
}

export type AiFeature = keyof AiFeatureConfigs;
