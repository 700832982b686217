import { describe, expect, it } from 'vitest';
import type { FolderBookmarkCounts } from '../../../types/models';
import { allIds, replaySelection, type SelectionChange } from './organizeModel';
import { F, opened, TREE } from './outlineFixture';
import { PickerSelection } from './selection';
import { isUnreadId, SpaceOutline, TOP, unreadParent } from './spaceOutline';

const FOLDERS = new Set(['F', 'S', 'E', 'G', 'S2']);

/** The outline as the page starts with it, then with some folders read, then with all of them. */
const OUTLINES: [string, () => SpaceOutline][] = [
  ['nothing read', opened],
  ['F read', () => {
    const outline = OUTLINES[0][1]();
    outline.setSubtree('F', F.children);
    return outline;
  }],
  ['all read', () => {
    const outline = OUTLINES[0][1]();
    outline.setSubtree(TOP, TREE);
    return outline;
  }],
];

/** A small seeded generator, so a failing sequence can be found again. */
function random(seed: number) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) & 0x7fffffff;
    return s / 0x80000000;
  };
}

const TARGETS = [...allIds(TREE), 'gone'];

function sequences(): SelectionChange[][] {
  const listed: SelectionChange[][] = [
    [],
    [{ kind: 'all' }],
    [{ kind: 'all' }, { kind: 'toggle', id: 'S', isFolder: true }],
    [{ kind: 'toggle', id: 's1', isFolder: false }, { kind: 'toggle', id: 'S', isFolder: true }],
    [{ kind: 'toggle', id: 'F', isFolder: true }, { kind: 'toggle', id: 'S', isFolder: true }, { kind: 'toggle', id: 'F', isFolder: true }, { kind: 'toggle', id: 'F', isFolder: true }],
    [{ kind: 'toggle', id: 'gone', isFolder: true }, { kind: 'all' }, { kind: 'toggle', id: 'gone', isFolder: false }],
  ];
  const next = random(35);
  for (let n = 0; n < 400; n += 1) {
    const changes: SelectionChange[] = [];
    const length = 1 + Math.floor(next() * 8);
    for (let i = 0; i < length; i += 1) {
      const pick = Math.floor(next() * (TARGETS.length + 1));
      if (pick === TARGETS.length) changes.push({ kind: 'all' });
      else changes.push({ kind: 'toggle', id: TARGETS[pick], isFolder: FOLDERS.has(TARGETS[pick]) || (TARGETS[pick] === 'gone' && next() < 0.5) });
    }
    listed.push(changes);
  }
  return listed;
}

describe('the picker selection', () => {
  it.each(OUTLINES)('holds what replaying the changes one by one gives, with %s', (_what, make) => {
    for (const changes of sequences()) {
      const outline = make();
      const what = JSON.stringify(changes);
      const flat = replaySelection(changes, (key) => outline.idsBeneath(key, { unread: true }));
      const selection = new PickerSelection(outline, changes);
      expect(selection.ids(), what).toEqual(flat);
      expect(selection.size, what).toBe(flat.length);
      expect(selection.bookmarkCount, what).toBe(outline.countSelected(new Set(flat)));
      expect(new Set(selection.unreadFolders), what).toEqual(new Set(flat.filter(isUnreadId).map(unreadParent)));
      const asked = [...TARGETS, ...outline.idsBeneath(TOP, { unread: true }).filter(isUnreadId)];
      for (const id of asked) expect(selection.has(id), `${what} ${id}`).toBe(flat.includes(id));
    }
  });

  it('counts a million unread bookmarks of select all without listing them', () => {
    const folders = Array.from({ length: 100 }, (_, i) => ({ id: `f${i}`, title: `F${i}`, children: [] }));
    const counts: FolderBookmarkCounts = { root: 0, folders: Object.fromEntries(folders.map((f) => [f.id, 10_000])) };
    const outline = new SpaceOutline(folders, counts);
    outline.setChildren(TOP, folders.map((f) => ({ ...f, isFolder: true })));
    const selection = new PickerSelection(outline, [{ kind: 'all' }, { kind: 'toggle', id: 'f3', isFolder: true }]);
    expect(selection.size).toBe(99 + 990_000);
    expect(selection.bookmarkCount).toBe(990_000);
    expect(selection.has('f3')).toBe(false);
    expect(selection.has('f4')).toBe(true);
    expect(selection.unreadFolders).toHaveLength(99);
  });
});
