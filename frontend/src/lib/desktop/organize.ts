// The folder-proposal commands of the desktop window and the two-phase run built on them.
// A rejected command rejects with the window's `{code, message}` record (or a plain text).
import { invoke } from '../desktop';

export interface FolderNode {
  name: string;
  children: FolderNode[];
  bookmarkIds: string[];
}

export interface BookmarkMove {
  bookmarkId: string;
  /** Folder names from the top of the proposed tree down. */
  targetPath: string[];
}

export interface OrganizeResult {
  suggestedStructure: FolderNode[];
  bookmarkMoves: BookmarkMove[];
}

export interface FolderStructure {
  name: string;
  children: FolderStructure[];
}

export interface Phase1Result {
  structure: FolderStructure[];
}

export interface BookmarkBrief {
  id: string;
  title: string;
  domain: string;
}

export interface Phase2Input {
  /** Every folder path of phase 1, names joined with "/". */
  folders: string[];
  bookmarks: BookmarkBrief[];
  batchIndex: number;
  totalBatches: number;
}

export interface BookmarkAssignment {
  bookmarkId: string;
  /** Folder names joined with "/". */
  folderPath: string;
}

export interface Phase2Result {
  assignments: BookmarkAssignment[];
}

export interface TwoPhaseOrganizeResult {
  structure: FolderStructure[];
  assignments: BookmarkAssignment[];
}

export interface OrganizeApplyResult {
  foldersCreated: number;
  bookmarksMoved: number;
}

export type TwoPhaseProgress =
  | { phase: 'generating_structure' }
  | { phase: 'assigning_bookmarks'; currentBatch: number; totalBatches: number };

/** Bookmarks per phase-2 request. */
export const ORGANIZE_BATCH_SIZE = 50;

export function aiOrganizeAnalyze(bookmarkIds: string[], locale: string): Promise<OrganizeResult> {
  return invoke<OrganizeResult>('ai_organize_analyze', { bookmarkIds, locale });
}

export function aiOrganizePhase1(bookmarkIds: string[], locale: string): Promise<Phase1Result> {
  return invoke<Phase1Result>('ai_organize_phase1', { bookmarkIds, locale });
}

export function getBookmarksBriefForAnalysis(bookmarkIds: string[]): Promise<BookmarkBrief[]> {
  return invoke<BookmarkBrief[]>('get_bookmarks_brief_for_analysis', { bookmarkIds });
}

export function aiOrganizePhase2Batch(input: Phase2Input, locale: string): Promise<Phase2Result> {
  return invoke<Phase2Result>('ai_organize_phase2_batch', { input, locale });
}

// No parentId: proposals always land at the top level of the space.
export function aiOrganizeApply(result: OrganizeResult, spaceId: string): Promise<OrganizeApplyResult> {
  return invoke<OrganizeApplyResult>('ai_organize_apply', { result, spaceId });
}

export function aiOrganizeApplyTwoPhase(result: TwoPhaseOrganizeResult, spaceId: string): Promise<OrganizeApplyResult> {
  return invoke<OrganizeApplyResult>('ai_organize_apply_two_phase', { result, spaceId });
}

/**
 * Every folder's path, parents before their children: a top-level folder's path is its name, any
 * other is its parent's path, "/" and its name. The same key the apply command builds.
 */
export function flattenFolderPaths(structure: FolderStructure[], parentPath = ''): string[] {
  const paths: string[] = [];
  for (const node of structure) {
    const path = parentPath === '' ? node.name : `${parentPath}/${node.name}`;
    paths.push(path, ...flattenFolderPaths(node.children ?? [], path));
  }
  return paths;
}

/**
 * The folder structure for any number of bookmarks, then their assignment in batches of
 * ORGANIZE_BATCH_SIZE, strictly one request after another. The first rejection ends the run.
 */
export async function runTwoPhaseOrganize(
  bookmarkIds: string[],
  locale: string,
  onProgress: (progress: TwoPhaseProgress) => void,
): Promise<TwoPhaseOrganizeResult> {
  onProgress({ phase: 'generating_structure' });
  const { structure } = await aiOrganizePhase1(bookmarkIds, locale);
  const briefs = await getBookmarksBriefForAnalysis(bookmarkIds);
  const folders = flattenFolderPaths(structure);
  // The desktop side's expansion of the selection decides the batches, not the page's own count.
  const totalBatches = Math.ceil(briefs.length / ORGANIZE_BATCH_SIZE);
  const assignments: BookmarkAssignment[] = [];
  for (let batchIndex = 0; batchIndex < totalBatches; batchIndex++) {
    onProgress({ phase: 'assigning_bookmarks', currentBatch: batchIndex + 1, totalBatches });
    const bookmarks = briefs.slice(batchIndex * ORGANIZE_BATCH_SIZE, (batchIndex + 1) * ORGANIZE_BATCH_SIZE);
    const answer = await aiOrganizePhase2Batch({ folders, bookmarks, batchIndex, totalBatches }, locale);
    assignments.push(...answer.assignments);
  }
  return { structure, assignments };
}
