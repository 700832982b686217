// The import and export pages' commands and the import's progress event.
import { invoke, listen } from '../desktop';

export type ImportSource = 'auto' | 'chrome' | 'raindrop';

export interface ImportOptions {
  source: ImportSource;
  targetFolderId: string | null;
}

export interface ImportProgress {
  stage: 'parsing' | 'importing';
  current: number;
  total: number;
  currentItem: string | null;
}

export interface ImportResult {
  success: boolean;
  bookmarksCount: number;
  foldersCount: number;
  skippedCount: number;
  error?: string | null;
  durationMs: number;
  /** Links not imported because their address was too long. */
  oversizeSkippedCount?: number;
  /** Bookmarks imported without their oversize icon or with a shortened title. */
  oversizeTrimmedCount?: number;
}

export interface ExportResult {
  success: boolean;
  filePath: string;
  bookmarksCount: number;
  foldersCount: number;
}

export interface ExportPreview {
  bookmarksCount: number;
  foldersCount: number;
}

export const IMPORT_PROGRESS_EVENT = 'import-progress';

/** The chosen bookmark file, or null when the user cancels. */
export function selectImportFile(): Promise<string | null> {
  return invoke<string | null>('select_import_file');
}

export function importBookmarksFromFile(filePath: string, options: ImportOptions, spaceId: string): Promise<ImportResult> {
  return invoke<ImportResult>('import_bookmarks_from_file', { filePath, options, spaceId });
}

/** Null when the user cancels the save chooser. */
export function exportBookmarks(spaceId: string, spaceName: string): Promise<ExportResult | null> {
  return invoke<ExportResult | null>('export_bookmarks', { spaceId, spaceName });
}

export function getExportPreview(spaceId: string): Promise<ExportPreview> {
  return invoke<ExportPreview>('get_export_preview', { spaceId });
}

/** Resolves with a function that stops listening. */
export function onImportProgress(handler: (progress: ImportProgress) => void): Promise<() => void> {
  return listen(IMPORT_PROGRESS_EVENT, (payload) => handler(payload as ImportProgress));
}
