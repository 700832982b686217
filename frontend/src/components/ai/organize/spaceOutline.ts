// The part of a space's tree the organise page knows. It starts from the folders (read without
// their bookmarks), how many bookmarks lie directly under each folder, and the top level; a folder's
// bookmarks are read when its rows come into view, and a folder's whole subtree when it is ticked
// (a tick selects everything beneath it). Counts never need the bookmarks themselves.
import type { FolderNode } from '../../../lib/folders';
import type { FolderBookmarkCounts } from '../../../types/models';

/** The parent key of the top level of the space. */
export const TOP = '';

/** Stands for a bookmark of `parent` that is not read yet; never the id of a record. */
export function unreadId(parent: string, index: number): string {
  return `?${parent}/${index}`;
}

export function isUnreadId(id: string): boolean {
  return id.startsWith('?');
}

/** The folder an `unreadId` stands in for a bookmark of. */
export function unreadParent(id: string): string {
  return id.slice(1, id.lastIndexOf('/'));
}

export interface OutlineItem {
  id: string;
  title: string;
  isFolder: boolean;
}

/** A known node with its known children, as the count, the before pane and the titles read it. */
export interface OutlineNode extends OutlineItem {
  children: OutlineNode[];
}

/** What a record read from the server gives the outline (a `Bookmark` or a tree node). */
interface Record extends OutlineItem {
  children?: Record[];
}

export type OutlineRow =
  | { kind: 'node'; item: OutlineItem; depth: number; expandable: boolean; open: boolean; inside: number }
  | { kind: 'pending'; parent: string; depth: number; index: number };

type NodeRow = Extract<OutlineRow, { kind: 'node' }>;

/** A run of the rows: one node, or the pending rows of one folder. */
type Segment = NodeRow | { kind: 'pending'; parent: string; depth: number; count: number };

/**
 * The rows shown for the open folders, without a row object for each pending bookmark: a large
 * space has hundreds of thousands of those, and only the rows in view are ever asked for.
 */
export class OutlineRows {
  /** Row index of the first row of each segment. */
  private readonly starts: number[] = [];
  private readonly segments: Segment[] = [];
  length = 0;

  push(segment: Segment): void {
    const count = segment.kind === 'pending' ? segment.count : 1;
    if (count === 0) return;
    this.starts.push(this.length);
    this.segments.push(segment);
    this.length += count;
  }

  /** The rows [start, end). */
  slice(start: number, end: number): OutlineRow[] {
    const rows: OutlineRow[] = [];
    const last = Math.min(end, this.length);
    if (start >= last) return rows;
    // The segment holding `start`.
    let lo = 0;
    let hi = this.starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (this.starts[mid] <= start) lo = mid;
      else hi = mid - 1;
    }
    for (let s = lo, row = Math.max(start, 0); s < this.segments.length && row < last; s += 1) {
      const segment = this.segments[s];
      if (segment.kind === 'node') {
        rows.push(segment);
        row += 1;
        continue;
      }
      const first = row - this.starts[s];
      const count = Math.min(segment.count - first, last - row);
      for (let i = 0; i < count; i += 1) {
        rows.push({ kind: 'pending', parent: segment.parent, depth: segment.depth, index: first + i });
      }
      row += count;
    }
    return rows;
  }
}

export class SpaceOutline {
  /** Counts up with every change, so views can tell one state from the next. */
  version = 0;
  private readonly subfolders = new Map<string, OutlineItem[]>();
  private readonly direct = new Map<string, number>();
  private readonly below = new Map<string, number>();
  private readonly lists = new Map<string, OutlineItem[]>();
  private readonly items = new Map<string, OutlineItem>();
  /** The parent key each known node was last listed under. */
  private readonly parents = new Map<string, string>();

  constructor(folders: FolderNode[] = [], counts: FolderBookmarkCounts = { root: 0, folders: {} }) {
    const add = (key: string, nodes: FolderNode[]): number => {
      const list: OutlineItem[] = [];
      let beneath = 0;
      for (const node of nodes) {
        const item = { id: node.id, title: node.title, isFolder: true };
        list.push(item);
        this.items.set(node.id, item);
        this.parents.set(node.id, key);
        this.direct.set(node.id, counts.folders[node.id] ?? 0);
        const inside = add(node.id, node.children);
        this.below.set(node.id, inside);
        beneath += inside;
      }
      this.subfolders.set(key, list);
      return beneath + (this.direct.get(key) ?? 0);
    };
    this.direct.set(TOP, counts.root);
    add(TOP, folders);
  }

  /** The children of a parent in order, or null while its bookmarks are still to be read. */
  children(key: string): OutlineItem[] | null {
    const list = this.lists.get(key);
    if (list) return list;
    return (this.direct.get(key) ?? 0) === 0 ? (this.subfolders.get(key) ?? []) : null;
  }

  /** Bookmarks at any depth beneath a folder. */
  bookmarksBeneath(id: string): number {
    return this.below.get(id) ?? 0;
  }

  hasChildren(id: string): boolean {
    const list = this.lists.get(id);
    if (list) return list.length > 0;
    return (this.subfolders.get(id)?.length ?? 0) + (this.direct.get(id) ?? 0) > 0;
  }

  title(id: string): string | undefined {
    return this.items.get(id)?.title;
  }

  /** The parent key a node is listed under (TOP at the top level); undefined for an unknown id. */
  parentOf(id: string): string | undefined {
    return isUnreadId(id) ? unreadParent(id) : this.parents.get(id);
  }

  /** How many bookmarks lie directly under a parent, by the counts (read or not). */
  directCount(key: string): number {
    return this.direct.get(key) ?? 0;
  }

  /** The items walked under a parent: its children, or, while its bookmarks are unread, its subfolders. */
  walkable(key: string): OutlineItem[] {
    return this.children(key) ?? this.subfolders.get(key) ?? [];
  }

  /** The children of a parent as read from the server. */
  setChildren(key: string, records: Record[]): void {
    const list = records.map((r) => {
      const item = { id: r.id, title: r.title, isFolder: r.isFolder };
      this.items.set(r.id, item);
      this.parents.set(r.id, key);
      return item;
    });
    this.lists.set(key, list);
    this.version += 1;
  }

  /** A subtree as read from the server: the children of `key` and of every folder below it. */
  setSubtree(key: string, records: Record[]): void {
    const seen = new Set<string>();
    const walk = (parent: string, nodes: Record[]) => {
      // A folder that comes round again on its own chain is listed, but its list stays the first one.
      if (seen.has(parent)) return;
      seen.add(parent);
      this.setChildren(parent, nodes);
      for (const node of nodes) if (node.isFolder) walk(node.id, node.children ?? []);
    };
    walk(key, records);
  }

  /** Whether everything beneath `key` is known, down to the last bookmark. */
  isComplete(key: string): boolean {
    const seen = new Set<string>();
    const stack = [key];
    while (stack.length > 0) {
      const next = stack.pop()!;
      if (seen.has(next)) continue;
      seen.add(next);
      const list = this.children(next);
      if (list === null) return false;
      for (const item of list) if (item.isFolder) stack.push(item.id);
    }
    return true;
  }

  /**
   * Every id beneath `key`, each node before its children. What is not known yet is left out, or,
   * with `unread`, stands in as one `unreadId` per bookmark of its folder after the subfolders.
   */
  idsBeneath(key: string, { unread = false } = {}): string[] {
    const ids: string[] = [];
    const path = new Set<string>();
    const walk = (parent: string) => {
      if (path.has(parent)) return;
      path.add(parent);
      for (const item of this.walkable(parent)) {
        ids.push(item.id);
        if (item.isFolder) walk(item.id);
      }
      if (unread && this.children(parent) === null) {
        const count = this.direct.get(parent) ?? 0;
        for (let index = 0; index < count; index += 1) ids.push(unreadId(parent, index));
      }
      path.delete(parent);
    };
    walk(key);
    return ids;
  }

  /**
   * The bookmarks a selection stands for: a ticked bookmark counts 1, a ticked folder the bookmarks
   * beneath it, once, however many of its descendants are ticked too. Folders never count themselves.
   */
  countSelected(selected: ReadonlySet<string>): number {
    if (selected.size === 0) return 0;
    const path = new Set<string>();
    const walk = (parent: string): number => {
      if (path.has(parent)) return 0;
      path.add(parent);
      let n = 0;
      // Of a folder whose bookmarks are not read yet only the subfolders can be ticked.
      for (const item of this.walkable(parent)) {
        if (selected.has(item.id)) n += item.isFolder ? this.bookmarksBeneath(item.id) : 1;
        else if (item.isFolder) n += walk(item.id);
      }
      path.delete(parent);
      return n;
    };
    return walk(TOP);
  }

  /**
   * The rows shown for the open folders. A folder whose bookmarks are not read yet shows its
   * subfolders and then one pending row per bookmark, so the rows take their final room at once.
   */
  layout(isOpen: (id: string, depth: number) => boolean): OutlineRows {
    const rows = new OutlineRows();
    const path = new Set<string>();
    const walk = (parent: string, depth: number) => {
      if (path.has(parent)) return;
      path.add(parent);
      for (const item of this.walkable(parent)) {
        const expandable = item.isFolder && this.hasChildren(item.id);
        const open = expandable && isOpen(item.id, depth);
        rows.push({ kind: 'node', item, depth, expandable, open, inside: item.isFolder ? this.bookmarksBeneath(item.id) : 0 });
        if (open) walk(item.id, depth + 1);
      }
      if (this.children(parent) === null) rows.push({ kind: 'pending', parent, depth, count: this.direct.get(parent) ?? 0 });
      path.delete(parent);
    };
    walk(TOP, 0);
    return rows;
  }

  /** Every row of `layout`, one object each (for a small space, or a test). */
  rows(isOpen: (id: string, depth: number) => boolean): OutlineRow[] {
    const rows = this.layout(isOpen);
    return rows.slice(0, rows.length);
  }

  /** The known tree from the top level (a folder whose bookmarks are not read yet: its subfolders). */
  knownTree(): OutlineNode[] {
    const path = new Set<string>();
    const build = (parent: string): OutlineNode[] => {
      if (path.has(parent)) return [];
      path.add(parent);
      const nodes = this.walkable(parent).map((item) => ({
        ...item,
        children: item.isFolder ? build(item.id) : [],
      }));
      path.delete(parent);
      return nodes;
    };
    return build(TOP);
  }
}
