import { describe, expect, it } from 'vitest';
import { folderNodes } from '../../../lib/folders';
import { folder, link } from '../../../test/bookmarks';
import { allIds, countSelectedBookmarks, replaySelection, type SelectionChange, toggleSelection, type TreeNode } from './organizeModel';
import { countsOf, F, node, opened, TREE } from './outlineFixture';
import { isUnreadId, type OutlineRow, SpaceOutline, TOP } from './spaceOutline';

const shape = (nodes: TreeNode[]): unknown => nodes.map((n) => (n.isFolder ? { [n.id]: shape(n.children) } : n.id));
const label = (rows: OutlineRow[]) =>
  rows.map((r) => (r.kind === 'pending' ? `…${r.parent}@${r.depth}` : `${r.item.id}@${r.depth}${r.open ? '+' : ''}`));

describe('the outline of a space', () => {
  it('counts a selection as the whole tree does, before any folder is read and after', () => {
    const selections = [
      [],
      ['F'],
      ['S', 't1'],
      ['F', 'S', 'E'],
      ['E'],
      ['G', 'S2', 'F'],
      ['t1', 't2', 'gone'],
    ];
    const outline = opened();
    for (const ids of selections) expect(outline.countSelected(new Set(ids)), ids.join()).toBe(countSelectedBookmarks(TREE, ids));
    outline.setSubtree(TOP, TREE);
    for (const ids of selections) expect(outline.countSelected(new Set(ids)), ids.join()).toBe(countSelectedBookmarks(TREE, ids));
    // A ticked bookmark inside a folder read since counts once.
    expect(outline.countSelected(new Set(['s1', 'b2', 'g1']))).toBe(3);
    expect(outline.bookmarksBeneath('F')).toBe(4);
    expect(outline.bookmarksBeneath('E')).toBe(0);
  });

  it('knows a subtree only once it is read, then every id beneath it in pre-order', () => {
    const outline = opened();
    expect(outline.isComplete('F')).toBe(false);
    // An empty folder, and one holding only folders whose bookmarks are known, need no read.
    expect(outline.isComplete('E')).toBe(true);
    expect(outline.isComplete('G')).toBe(false);
    outline.setChildren('S2', [link('g1')]);
    expect(outline.isComplete('S2')).toBe(true);

    outline.setSubtree('F', F.children);
    expect(outline.isComplete('F')).toBe(true);
    expect(outline.idsBeneath('F')).toEqual(allIds(F.children));
    outline.setSubtree(TOP, TREE);
    expect(outline.isComplete(TOP)).toBe(true);
    expect(outline.idsBeneath(TOP)).toEqual(allIds(TREE));
    expect(shape(outline.knownTree())).toEqual(shape(TREE));
  });

  it('lays out unread folders with their subfolders and one pending row per bookmark, in their final room', () => {
    const outline = opened();
    const open = (id: string, depth: number) => depth < 2 && id !== 'S2';
    const before = outline.rows(open);
    expect(label(before)).toEqual([
      't1@0',
      'F@0+',
      'S@1+',
      '…S@2',
      '…S@2',
      'E@1',
      '…F@1',
      '…F@1',
      'G@0+',
      'S2@1',
      '…G@1',
      't2@0',
    ]);
    outline.setSubtree(TOP, TREE);
    const after = outline.rows(open);
    expect(after).toHaveLength(before.length);
    expect(label(after)).toEqual(['t1@0', 'F@0+', 'b1@1', 'S@1+', 's1@2', 's2@2', 'b2@1', 'E@1', 'G@0+', 'S2@1', 'g2@1', 't2@0']);
    // A folder says how many bookmarks lie beneath it; an empty one has nothing to open.
    const byId = new Map(after.flatMap((r) => (r.kind === 'node' ? [[r.item.id, r]] : [])));
    expect(byId.get('F')).toMatchObject({ inside: 4, expandable: true });
    expect(byId.get('E')).toMatchObject({ inside: 0, expandable: false, open: false });
  });

  it('gives any window of the rows as the whole list has them, without a row object per pending bookmark', () => {
    const outline = opened();
    const open = (id: string, depth: number) => depth < 2 && id !== 'S2';
    const whole = outline.rows(open);
    const layout = outline.layout(open);
    expect(layout.length).toBe(whole.length);
    for (let start = 0; start <= whole.length + 1; start += 1) {
      for (let end = start; end <= whole.length + 2; end += 1) {
        expect(layout.slice(start, end), `${start}..${end}`).toEqual(whole.slice(start, end));
      }
    }
    // A folder of a million unread bookmarks lays out as one run.
    const big = new SpaceOutline([{ id: 'B', title: 'B', children: [] }], { root: 0, folders: { B: 1_000_000 } });
    big.setChildren(TOP, [folder('B', [])]);
    const rows = big.layout(() => true);
    expect(rows.length).toBe(1_000_001);
    expect(label(rows.slice(999_999, 1_000_003))).toEqual(['…B@1', '…B@1']);
    expect(rows.slice(1_000_000, 1_000_001)).toEqual([{ kind: 'pending', parent: 'B', depth: 1, index: 999_999 }]);
  });

  it('stops on a folder that comes round again inside its own subtree', () => {
    const outline = opened();
    // The server lists such a folder once more, without children.
    outline.setSubtree('G', [node('S2', [node('g1'), folder('G', [])]), node('g2')]);
    expect(outline.idsBeneath('G')).toEqual(['S2', 'g1', 'G', 'g2']);
    expect(label(outline.rows(() => true)).filter((r) => r.startsWith('G'))).toEqual(['G@0+', 'G@2+']);
  });
  it('shows ticks made before their folders are read as they come out once read', () => {
    // Ticks and select all, each with what the eager form would have made of them with the whole
    // tree known at the time.
    const cases: { changes: SelectionChange[]; label: string }[] = [
      { label: 'a folder', changes: [{ kind: 'toggle', id: 'F', isFolder: true }] },
      { label: 'a folder, then a subfolder of it unticked', changes: [{ kind: 'toggle', id: 'F', isFolder: true }, { kind: 'toggle', id: 'S', isFolder: true }] },
      { label: 'a bookmark, then its folder', changes: [{ kind: 'toggle', id: 't1', isFolder: false }, { kind: 'toggle', id: 'S2', isFolder: true }, { kind: 'toggle', id: 'G', isFolder: true }] },
      { label: 'a folder ticked twice', changes: [{ kind: 'toggle', id: 'G', isFolder: true }, { kind: 'toggle', id: 'G', isFolder: true }] },
      { label: 'select all, then a folder unticked', changes: [{ kind: 'all' }, { kind: 'toggle', id: 'S', isFolder: true }] },
    ];
    const eager = (changes: SelectionChange[]) => {
      let ids: string[] = [];
      for (const c of changes) {
        const beneath = (key: string) => {
          const whole = new SpaceOutline(folderNodes(TREE), countsOf(TREE));
          whole.setSubtree(TOP, TREE);
          return whole.idsBeneath(key);
        };
        ids = c.kind === 'all' ? beneath(TOP) : toggleSelection(ids, c.id, c.isFolder ? beneath(c.id) : []);
      }
      return ids;
    };
    for (const { changes, label: what } of cases) {
      const outline = opened();
      const beneath = (key: string) => outline.idsBeneath(key, { unread: true });
      const early = replaySelection(changes, beneath);
      const expected = eager(changes);
      // Before the read: as many entries, the same known ids, the same count of bookmarks.
      expect(early, what).toHaveLength(expected.length);
      expect(early.filter((id) => !isUnreadId(id)).sort(), what).toEqual(
        expected.filter((id) => opened().title(id) !== undefined).sort(),
      );
      expect(outline.countSelected(new Set(early)), what).toBe(countSelectedBookmarks(TREE, expected));
      outline.setSubtree(TOP, TREE);
      expect(replaySelection(changes, beneath), what).toEqual(expected);
    }
  });
});
