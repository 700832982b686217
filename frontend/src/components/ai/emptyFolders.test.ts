import { describe, expect, it } from 'vitest';
import { bookmark } from '../../test/bookmarks';
import type { Bookmark } from '../../types/models';
import { findEmptyFolders } from './emptyFolders';

const row = (id: string, parentId: string | null, isFolder = true) =>
  bookmark(id, isFolder ? { parentId, isFolder, url: null } : { parentId });

const find = (rows: Bookmark[]) => findEmptyFolders(rows, 'Root', 'Untitled').map((e) => [e.title, e.path]);
const untitled = (row: Bookmark) => ({ ...row, title: '' });

describe('empty folders', () => {
  it('lists the folders nothing points at, in the order of the list, with their paths', () => {
    // A holds only the empty B; C is empty; D holds a bookmark.
    const rows = [row('C', null), row('B', 'A'), row('A', null), row('D', null), row('x', 'D', false)];
    expect(find(rows)).toEqual([
      ['C', 'Root'],
      ['B', 'A'],
    ]);
  });

  it.each([
    ['a missing parent: the path ends at the gap', [row('B', 'gone'), row('A', 'B'), row('leaf', 'A')], [['leaf', 'B / A']]],
    ['no ancestor found at all: Root', [row('lone', 'gone')], [['lone', 'Root']]],
    ['a parent loop: the walk stops where it comes back', [row('P', 'Q'), row('Q', 'P'), row('leaf', 'P')], [['leaf', 'Q / P']]],
    ['a bookmark is never listed', [row('x', null, false)], []],
    ['a folder without a title, and one inside it', [untitled(row('A', null)), untitled(row('B', 'A'))], [['Untitled', 'Untitled']]],
  ])('%s', (_, rows, expected) => {
    expect(find(rows)).toEqual(expected);
  });
});
