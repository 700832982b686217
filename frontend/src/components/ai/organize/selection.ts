// The organise picker's selection, worked out from the changes made to it (ticks, unticks, select
// all) and what the space knows, without listing every id it holds. A tick of a folder, or select
// all, reaches everything beneath: in a space of a million bookmarks a list of the ids, a set of
// them and the stand-ins for the bookmarks not read yet took seconds to build on every change. Here a
// node is ticked when the last change that reaches it ticked; the counts come from one walk over
// what the space knows, the unread bookmarks of a folder counted by number; the ids themselves are
// listed only when an analysis needs them, in the order that replaying the changes one by one gives
// (`replaySelection`).
import type { SelectionChange } from './organizeModel';
import { type SpaceOutline, TOP, unreadId } from './spaceOutline';

/** The changes that reach a node, in order, and what they make of it. */
class Reach {
  /** Whether the node is ticked: the last change that reaches it ticked. */
  readonly ticked: boolean;
  /** The change that put it into the selection, where it stays since: the first of the last run of ticks. */
  readonly since: number;

  /** Indices of the changes, ascending. */
  readonly changes: readonly number[];

  constructor(changes: readonly number[], ticks: readonly boolean[]) {
    this.changes = changes;
    let since = -1;
    for (let i = changes.length - 1; i >= 0 && ticks[changes[i]]; i -= 1) since = changes[i];
    this.ticked = since >= 0;
    this.since = since;
  }
}

const merge = (a: readonly number[], b: readonly number[]) => [...a, ...b].sort((x, y) => x - y);

interface Walked {
  size: number;
  bookmarks: number;
  unreadFolders: string[];
}

export class PickerSelection {
  /** Per change: whether it ticks (true) or unticks; select all ticks. */
  private readonly ticks: boolean[] = [];
  /** The last select all; the changes before it no longer count. */
  private readonly base: number;
  /** Per node: the changes made on it (index, and whether it reaches the node's descendants). */
  private readonly on = new Map<string, { index: number; beneath: boolean }[]>();
  private walked: Walked | null = null;
  private listed: string[] | null = null;

  private readonly outline: SpaceOutline;

  constructor(outline: SpaceOutline, changes: readonly SelectionChange[]) {
    this.outline = outline;
    let base = -1;
    changes.forEach((c, i) => {
      if (c.kind === 'all') base = i;
    });
    this.base = base;
    changes.forEach((c, i) => {
      if (i < base) {
        this.ticks.push(false);
      } else if (c.kind === 'all') {
        this.ticks.push(true);
      } else {
        // A change flips the node it is made on, and takes what is beneath along.
        this.ticks.push(!this.reachOf(c.id, i).ticked);
        const list = this.on.get(c.id) ?? [];
        list.push({ index: i, beneath: c.isFolder });
        this.on.set(c.id, list);
      }
    });
  }

  /** Whether the node (bookmark, folder, or a stand-in for an unread bookmark) is in the selection. */
  has(id: string): boolean {
    return this.reachOf(id, this.ticks.length).ticked;
  }

  /** How many ids the selection holds, stand-ins for unread bookmarks included. */
  get size(): number {
    return this.walk().size;
  }

  /**
   * The bookmarks the selection stands for: a ticked bookmark counts 1, a ticked folder the
   * bookmarks beneath it, once, however many of its descendants are ticked too.
   */
  get bookmarkCount(): number {
    return this.walk().bookmarks;
  }

  /** Folders whose bookmarks, not read yet, are in the selection. */
  get unreadFolders(): string[] {
    return this.walk().unreadFolders;
  }

  /** The ids of the selection, in the order the changes added them (as `replaySelection` lists them). */
  ids(): string[] {
    if (this.listed === null) {
      const buckets = new Map<number, string[]>();
      const bucket = (reach: Reach) => {
        let list = buckets.get(reach.since);
        if (!list) buckets.set(reach.since, (list = []));
        return list;
      };
      this.visit({
        ticked: (id, reach) => bucket(reach).push(id),
        unread: (folder, count, reach) => {
          const list = bucket(reach);
          for (let index = 0; index < count; index += 1) list.push(unreadId(folder, index));
        },
      });
      this.listed = [...buckets.keys()].sort((a, b) => a - b).flatMap((k) => buckets.get(k)!);
    }
    return this.listed;
  }

  /** The changes made before `until` that reach the node. */
  private reachOf(id: string, until: number): Reach {
    const indices: number[] = [];
    const seen = new Set<string>();
    let reachable = false;
    for (let node: string | undefined = id, self = true; node !== undefined; node = this.outline.parentOf(node)) {
      if (node === TOP) {
        reachable = true;
        break;
      }
      if (seen.has(node)) break;
      seen.add(node);
      for (const change of this.on.get(node) ?? []) {
        if (change.index < until && (self || change.beneath)) indices.push(change.index);
      }
      self = false;
    }
    // Select all reaches what lies in the space's tree.
    if (reachable && this.base >= 0 && this.base < until) indices.push(this.base);
    return new Reach(indices.sort((a, b) => a - b), this.ticks);
  }

  private walk(): Walked {
    if (this.walked === null) {
      const walked: Walked = { size: 0, bookmarks: 0, unreadFolders: [] };
      this.visit({
        ticked: () => (walked.size += 1),
        unread: (folder, count) => {
          walked.size += count;
          walked.unreadFolders.push(folder);
        },
        counted: (bookmarks) => (walked.bookmarks += bookmarks),
      });
      this.walked = walked;
    }
    return this.walked;
  }

  /** The reach of the changes made on `id` itself (or those that take its descendants along) added to `around`. */
  private own(id: string, around: Reach, beneath: boolean): Reach {
    const made = this.on.get(id);
    if (made === undefined) return around;
    const own = made.filter((c) => !beneath || c.beneath).map((c) => c.index);
    return own.length === 0 ? around : new Reach(merge(around.changes, own), this.ticks);
  }

  /**
   * Walks what the space knows from the top, each node before its children and the stand-ins for a
   * folder's unread bookmarks after its subfolders, as the ids of a change are listed: `ticked` for
   * each node in the selection, `unread` for the unread bookmarks of a folder when they are in it,
   * `counted` with the bookmarks a ticked node adds to the count. Then the nodes that changes were
   * made on and that the tree does not hold.
   */
  private visit(calls: {
    ticked: (id: string, reach: Reach) => void;
    unread: (folder: string, count: number, reach: Reach) => void;
    counted?: (bookmarks: number) => void;
  }): void {
    const outline = this.outline;
    const inTree = new Set<string>();
    const path = new Set<string>();
    const walk = (parent: string, around: Reach, counting: boolean) => {
      if (path.has(parent)) return;
      path.add(parent);
      for (const item of outline.walkable(parent)) {
        if (this.on.has(item.id)) inTree.add(item.id);
        const reach = this.own(item.id, around, false);
        if (reach.ticked) {
          calls.ticked(item.id, reach);
          if (counting) calls.counted?.(item.isFolder ? outline.bookmarksBeneath(item.id) : 1);
        }
        if (item.isFolder) walk(item.id, this.own(item.id, around, true), counting && !reach.ticked);
      }
      const pending = outline.children(parent) === null ? outline.directCount(parent) : 0;
      if (pending > 0 && around.ticked) calls.unread(parent, pending, around);
      path.delete(parent);
    };
    walk(TOP, new Reach(this.base >= 0 ? [this.base] : [], this.ticks), true);
    // A change made on a node the tree does not hold (one of another space, say) reaches only it.
    for (const id of this.on.keys()) {
      if (inTree.has(id)) continue;
      const reach = this.own(id, new Reach([], this.ticks), false);
      if (reach.ticked) calls.ticked(id, reach);
    }
  }
}
