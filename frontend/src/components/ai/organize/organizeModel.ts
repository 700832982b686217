// The organise page's pure rules: what a selection counts, how ticks spread through the tree,
// the time estimate, the progress bar and what the two panes of the preview show.
import type { FolderNode as SpaceFolder } from '../../../lib/folders';
import {
  type BookmarkAssignment,
  type FolderNode,
  type FolderStructure,
  flattenFolderPaths,
  type OrganizeResult,
  type TwoPhaseOrganizeResult,
  type TwoPhaseProgress,
} from '../../../lib/desktop/organize';

/** A node of a bookmark tree as these rules read it (a `BookmarkWithChildren` is one). */
export interface TreeNode {
  id: string;
  title: string;
  isFolder: boolean;
  children: TreeNode[];
}

/** More bookmarks than this go the two-phase way. */
export const TWO_PHASE_THRESHOLD = 100;
/** The most bookmarks one analysis takes. */
export const MAX_ORGANIZE_BOOKMARKS = 1000;

export type OrganizeStep = 'select' | 'analyzing' | 'preview' | 'done';
export type OrganizeMode = 'single_phase' | 'two_phase';

/** Bookmarks (not folders) at any depth beneath these nodes. */
export function countBookmarksIn(nodes: TreeNode[]): number {
  let n = 0;
  for (const node of nodes) n += node.isFolder ? countBookmarksIn(node.children) : 1;
  return n;
}

/**
 * The bookmarks a selection stands for: a ticked bookmark counts 1, a ticked folder the bookmarks
 * beneath it, once, however many of its descendants are ticked too. Folders never count themselves.
 */
export function countSelectedBookmarks(tree: TreeNode[], selectedIds: readonly string[]): number {
  const selected = new Set(selectedIds);
  const walk = (nodes: TreeNode[]): number => {
    let n = 0;
    for (const node of nodes) {
      if (selected.has(node.id)) n += node.isFolder ? countBookmarksIn(node.children) : 1;
      else n += walk(node.children);
    }
    return n;
  };
  return walk(tree);
}

/** Every id of the tree, each node before its children. */
export function allIds(tree: TreeNode[]): string[] {
  const ids: string[] = [];
  const walk = (nodes: TreeNode[]) => {
    for (const node of nodes) {
      ids.push(node.id);
      walk(node.children);
    }
  };
  walk(tree);
  return ids;
}

/**
 * A tick goes to the node and everything beneath it (`beneath`, each node before its children); so
 * does an untick. Order stays insertion order.
 */
export function toggleSelection(selectedIds: readonly string[], id: string, beneath: readonly string[]): string[] {
  const group = [id, ...beneath];
  if (selectedIds.includes(id)) {
    const dropped = new Set(group);
    return selectedIds.filter((id) => !dropped.has(id));
  }
  const present = new Set(selectedIds);
  return [...selectedIds, ...group.filter((id) => !present.has(id))];
}

/** One change of the picker's selection: a tick or untick of a node, or select all. */
export type SelectionChange = { kind: 'toggle'; id: string; isFolder: boolean } | { kind: 'all' };

/**
 * The selection the changes make, worked out again from what the space knows now: `beneath(key)`
 * lists the ids beneath a folder (the top level for ''), each node before its children. A tick takes
 * effect at once, before the bookmarks of its folders are read; once they are, the ids come out as
 * if they had been known when it was made. `from` is the selection before the first change.
 */
export function replaySelection(
  changes: readonly SelectionChange[],
  beneath: (key: string) => string[],
  from: string[] = [],
): string[] {
  let ids = from;
  for (const change of changes) {
    if (change.kind === 'all') ids = beneath('');
    else ids = toggleSelection(ids, change.id, change.isFolder ? beneath(change.id) : []);
  }
  return ids;
}

export type EstimateKey = '10-30s' | '30-60s' | '1-2m' | 'dynamic';

/** How long an analysis of `count` bookmarks takes, roughly; minutes only for the dynamic text. */
export function estimateOrganizeTime(count: number): { key: EstimateKey; min?: number; max?: number } {
  if (count <= 10) return { key: '10-30s' };
  if (count <= 50) return { key: '30-60s' };
  if (count <= 100) return { key: '1-2m' };
  const min = Math.ceil(count / 100) * 2;
  return { key: 'dynamic', min, max: Math.ceil(min * 1.5) };
}

/** The bar never reaches 100 while the last batch is still running. */
export function progressPercent(progress: Extract<TwoPhaseProgress, { phase: 'assigning_bookmarks' }>): number {
  return Math.min(99, Math.floor((progress.currentBatch / progress.totalBatches) * 100));
}

/**
 * The tree cut down to the selection: a ticked node keeps its whole subtree; an unticked one stays
 * with the children that remain, when any do.
 */
export function filterTreeToSelection<T extends TreeNode>(tree: T[], selectedIds: readonly string[]): T[] {
  const selected = new Set(selectedIds);
  const filter = (nodes: T[]): T[] => {
    const kept: T[] = [];
    for (const node of nodes) {
      if (selected.has(node.id)) {
        kept.push(node);
        continue;
      }
      const children = filter(node.children as T[]);
      if (children.length > 0) kept.push({ ...node, children });
    }
    return kept;
  };
  return filter(tree);
}

/** A folder of the proposed arrangement as the after pane draws it. */
export interface ProposedFolder {
  key: string;
  name: string;
  children: ProposedFolder[];
  bookmarkIds: string[];
}

/** Single phase: each folder's child folders, then its own bookmark ids. */
export function proposedFromSingle(structure: FolderNode[], parentKey = ''): ProposedFolder[] {
  return structure.map((node, i) => {
    const key = `${parentKey}/${i}`;
    return {
      key,
      name: node.name,
      children: proposedFromSingle(node.children ?? [], key),
      bookmarkIds: node.bookmarkIds ?? [],
    };
  });
}

/** Two phase: each folder gets the assignments whose path is exactly its full path. */
export function proposedFromTwoPhase(structure: FolderStructure[], assignments: BookmarkAssignment[]): ProposedFolder[] {
  const byPath = new Map<string, string[]>();
  for (const a of assignments) {
    const list = byPath.get(a.folderPath);
    if (list) list.push(a.bookmarkId);
    else byPath.set(a.folderPath, [a.bookmarkId]);
  }
  const build = (nodes: FolderStructure[], parentPath: string, parentKey: string): ProposedFolder[] =>
    nodes.map((node, i) => {
      const path = parentPath === '' ? node.name : `${parentPath}/${node.name}`;
      const key = `${parentKey}/${i}`;
      return {
        key,
        name: node.name,
        children: build(node.children ?? [], path, key),
        bookmarkIds: byPath.get(path) ?? [],
      };
    });
  return build(structure, '', '');
}

/** How applying a proposal meets a folder of it: made new, or one the space already has. */
export type FolderFate = 'new' | 'existing';

export interface FolderPlan {
  /** By `ProposedFolder.key`. */
  fate: Map<string, FolderFate>;
  /** Folders applying will make, and folders of the space it will use as they are. */
  created: number;
  reused: number;
}

/**
 * What applying does with each proposed folder. Apply walks the proposal in order from the top
 * level of the space and, for each folder, takes the folder of exactly that title (same letter case)
 * under the same parent when there is one, else makes it; so a folder below a new one is new, and a
 * name that comes twice under one parent is made once. Of two existing folders with one title the
 * first in the space's order stands in for the one apply finds.
 */
export function planFolders(proposed: ProposedFolder[], existing: SpaceFolder[]): FolderPlan {
  interface Place {
    existing: SpaceFolder[];
    made: Map<string, Place>;
  }
  const fate = new Map<string, FolderFate>();
  const reused = new Set<SpaceFolder>();
  let created = 0;
  const placeOf = (folders: SpaceFolder[]): Place => ({ existing: folders, made: new Map() });
  const walk = (nodes: ProposedFolder[], place: Place) => {
    for (const node of nodes) {
      const found = place.existing.find((f) => f.title === node.name);
      let inside: Place;
      if (found) {
        fate.set(node.key, 'existing');
        reused.add(found);
        inside = place.made.get(node.name) ?? placeOf(found.children);
        place.made.set(node.name, inside);
      } else {
        fate.set(node.key, 'new');
        let made = place.made.get(node.name);
        if (!made) {
          created += 1;
          made = placeOf([]);
          place.made.set(node.name, made);
        }
        inside = made;
      }
      walk(node.children, inside);
    }
  };
  walk(proposed, placeOf(existing));
  return { fate, created, reused: reused.size };
}

/** Folders at every level of the proposal, and the bookmarks it moves. */
export function proposalCounts(
  single: OrganizeResult | null,
  twoPhase: TwoPhaseOrganizeResult | null,
): { folders: number; bookmarks: number } {
  if (twoPhase) return { folders: flattenFolderPaths(twoPhase.structure).length, bookmarks: twoPhase.assignments.length };
  if (single) {
    const count = (nodes: FolderNode[]): number => nodes.reduce((n, node) => n + 1 + count(node.children ?? []), 0);
    return { folders: count(single.suggestedStructure), bookmarks: single.bookmarkMoves.length };
  }
  return { folders: 0, bookmarks: 0 };
}
