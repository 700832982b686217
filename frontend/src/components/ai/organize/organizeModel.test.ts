import { describe, expect, it } from 'vitest';
import type { FolderNode } from '../../../lib/folders';
import { folder, link } from '../../../test/bookmarks';
import type { BookmarkWithChildren } from '../../../types/models';
import {
  allIds,
  countSelectedBookmarks,
  estimateOrganizeTime,
  filterTreeToSelection,
  planFolders,
  progressPercent,
  proposalCounts,
  proposedFromTwoPhase,
  toggleSelection,
} from './organizeModel';

const node = (id: string, children?: BookmarkWithChildren[]) => (children ? folder(id, children) : link(id));

// F holds b1..b3 and the subfolder S with s1, s2; E1 and E2 are empty; t is a top-level bookmark.
const S = node('S', [node('s1'), node('s2')]);
const F = node('F', [node('b1'), node('b2'), node('b3'), S]);
const TREE = [F, node('E1', []), node('E2', []), node('t')];

describe('countSelectedBookmarks', () => {
  it.each([
    ['nothing', [], 0],
    ['a folder with everything beneath it', ['F', 'b1', 'b2', 'b3', 'S', 's1', 's2'], 5],
    ['a folder alone (its bookmarks at any depth)', ['F'], 5],
    ['a subfolder and a top-level bookmark', ['S', 't'], 3],
    ['two empty folders', ['E1', 'E2'], 0],
    ['ids the tree does not know', ['gone', 't'], 1],
  ])('%s', (_, ids, count) => {
    expect(countSelectedBookmarks(TREE, ids)).toBe(count);
  });
});

describe('selection', () => {
  it('ticks a folder with everything beneath it, in insertion order, and unticks the same set', () => {
    const beneathF = allIds(F.children);
    const ticked = toggleSelection(['t'], 'F', beneathF);
    expect(ticked).toEqual(['t', 'F', 'b1', 'b2', 'b3', 'S', 's1', 's2']);
    // The footer's "7 items, about 5 bookmarks" of a folder with 3 bookmarks and a subfolder of 2.
    expect(toggleSelection([], 'F', beneathF).length).toBe(7);
    expect(toggleSelection(ticked, 'F', beneathF)).toEqual(['t']);
    // Unticking a child leaves the folder ticked; ticking it again appends it.
    expect(toggleSelection(toggleSelection(ticked, 'b2', []), 'b2', [])).toEqual([
      't', 'F', 'b1', 'b3', 'S', 's1', 's2', 'b2',
    ]);
  });

  it('lists every id in pre-order for select all', () => {
    expect(allIds(TREE)).toEqual(['F', 'b1', 'b2', 'b3', 'S', 's1', 's2', 'E1', 'E2', 't']);
  });
});

describe('estimates and progress', () => {
  it.each([
    [1, { key: '10-30s' }],
    [10, { key: '10-30s' }],
    [11, { key: '30-60s' }],
    [50, { key: '30-60s' }],
    [100, { key: '1-2m' }],
    [101, { key: 'dynamic', min: 4, max: 6 }],
    [250, { key: 'dynamic', min: 6, max: 9 }],
    [1000, { key: 'dynamic', min: 20, max: 30 }],
  ])('%i bookmarks take %o', (count, estimate) => {
    expect(estimateOrganizeTime(count)).toEqual(estimate);
  });

  it('reads 33, 66 and 99 percent over three batches, never 100', () => {
    expect([1, 2, 3].map((b) => progressPercent({ phase: 'assigning_bookmarks', currentBatch: b, totalBatches: 3 }))).toEqual([
      33, 66, 99,
    ]);
    expect(progressPercent({ phase: 'assigning_bookmarks', currentBatch: 1, totalBatches: 1 })).toBe(99);
  });
});

describe('preview', () => {
  it('keeps a ticked node whole and an unticked one with only its remaining children', () => {
    const before = filterTreeToSelection(TREE, ['s2', 'E1']);
    expect(before.map((n) => n.id)).toEqual(['F', 'E1']);
    expect(before[0].children.map((n) => n.id)).toEqual(['S']);
    expect(before[0].children[0].children.map((n) => n.id)).toEqual(['s2']);
    expect(filterTreeToSelection(TREE, ['F'])[0]).toBe(F);
  });

  it('lists an assignment under the nested folder of its full path, not under a same-named top folder', () => {
    const structure = [
      { name: 'Tech', children: [{ name: 'Tools', children: [] }] },
      { name: 'Tools', children: [] },
    ];
    const after = proposedFromTwoPhase(structure, [
      { bookmarkId: 'a', folderPath: 'Tech/Tools' },
      { bookmarkId: 'b', folderPath: 'Tools' },
      { bookmarkId: 'c', folderPath: 'Tech/Tools' },
      { bookmarkId: 'd', folderPath: 'Nowhere' },
    ]);
    expect(after[0].bookmarkIds).toEqual([]);
    expect(after[0].children[0].bookmarkIds).toEqual(['a', 'c']);
    expect(after[1].bookmarkIds).toEqual(['b']);
    expect(proposalCounts(null, { structure, assignments: [{ bookmarkId: 'a', folderPath: 'Tech/Tools' }] })).toEqual({
      folders: 3,
      bookmarks: 1,
    });
  });

  it('counts the folders of a single-phase proposal at every level and its moves', () => {
    const single = {
      suggestedStructure: [
        { name: 'A', children: [{ name: 'B', children: [], bookmarkIds: ['x'] }], bookmarkIds: [] },
        { name: 'C', children: [], bookmarkIds: ['y'] },
      ],
      bookmarkMoves: [
        { bookmarkId: 'x', targetPath: ['A', 'B'] },
        { bookmarkId: 'y', targetPath: ['C'] },
      ],
    };
    expect(proposalCounts(single, null)).toEqual({ folders: 3, bookmarks: 2 });
  });
});

describe('new and existing folders of a proposal', () => {
  // The space has Work (with two folders Reports), work, and Tech (with Tools).
  let made = 0;
  const named = (title: string, children: FolderNode[] = []): FolderNode => ({ id: `f${(made += 1)}`, title, children });
  const space = [named('Work', [named('Reports'), named('Reports')]), named('work'), named('Tech', [named('Tools')])];

  const plan = (names: Array<string | [string, unknown[]]>) => {
    const toStructure = (list: Array<string | [string, unknown[]]>): { name: string; children: never[] }[] =>
      list.map((n) => (typeof n === 'string' ? { name: n, children: [] } : { name: n[0], children: toStructure(n[1] as never) as never[] }));
    const proposed = proposedFromTwoPhase(toStructure(names), []);
    const { fate, created, reused } = planFolders(proposed, space);
    const fates: string[] = [];
    const walk = (nodes: typeof proposed, path: string) => {
      for (const n of nodes) {
        fates.push(`${path}${n.name}:${fate.get(n.key)}`);
        walk(n.children, `${path}${n.name}/`);
      }
    };
    walk(proposed, '');
    return { fates, created, reused };
  };

  it.each([
    ['an exact title at the top level is reused', ['Work', 'Fresh'], ['Work:existing', 'Fresh:new'], 1, 1],
    ['letter case counts', ['WORK', 'work'], ['WORK:new', 'work:existing'], 1, 1],
    ['only at the same place: a nested title does not match the top level', ['Tools'], ['Tools:new'], 1, 0],
    ['below an existing folder its own children are looked at', [['Tech', ['Tools', 'Docs']]], ['Tech:existing', 'Tech/Tools:existing', 'Tech/Docs:new'], 1, 2],
    ['below a new folder everything is new', [['Fresh', ['Tools']]], ['Fresh:new', 'Fresh/Tools:new'], 2, 0],
    ['a name twice under one parent is made once', ['Fresh', 'Fresh', ['Tech', ['Tools']], 'Tech'], ['Fresh:new', 'Fresh:new', 'Tech:existing', 'Tech/Tools:existing', 'Tech:existing'], 1, 2],
    ['a child made under the first of two equal names is found under the second', [['Fresh', ['A']], ['Fresh', ['A']]], ['Fresh:new', 'Fresh/A:new', 'Fresh:new', 'Fresh/A:new'], 2, 0],
    ['trailing blanks are a different title', ['Work '], ['Work :new'], 1, 0],
  ])('%s', (_, names, fates, created, reused) => {
    expect(plan(names as never)).toEqual({ fates, created, reused });
  });
});
