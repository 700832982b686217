import { describe, expect, it } from 'vitest';
import type { BookmarkWithChildren } from '../../types/models';
import { folderNodes } from '../../lib/folders';
import { formatCreatedAt } from './format';
import { chipsThatFit, gridLayout } from './layout';
import { stackOffsets, visibleRange } from './virtual';

describe('visibleRange', () => {
  const rows = stackOffsets(100, () => 10);

  it.each([
    // [top, height, overscan, range]
    [0, 50, 0, [0, 5]],
    [5, 50, 0, [0, 6]],
    [995, 50, 0, [99, 100]],
    [500, 50, 20, [48, 57]],
    [0, 5000, 0, [0, 100]],
    [-40, 50, 0, [0, 1]],
  ] as const)('top %d, height %d, overscan %d → %j', (top, height, overscan, range) => {
    expect(visibleRange(rows, top, height, overscan)).toEqual(range);
  });

  it('follows rows of different heights and handles an empty list', () => {
    const mixed = stackOffsets(4, (i) => [10, 100, 10, 10][i]);
    expect(Array.from(mixed)).toEqual([0, 10, 110, 120, 130]);
    expect(visibleRange(mixed, 50, 10, 0)).toEqual([1, 2]);
    expect(visibleRange(stackOffsets(0, () => 10), 0, 100, 0)).toEqual([0, 0]);
  });
});

describe('gridLayout', () => {
  it.each([
    // [width, columns]
    [100, 1],
    [367, 1],
    [368, 2],
    [736, 4],
    [1200, 6],
  ])('%d px wide fits %d columns of at least 160 px', (width, columns) => {
    const grid = gridLayout(width, 10);
    expect(grid.columns).toBe(columns);
    if (width >= 192) expect(grid.cardWidth).toBeGreaterThanOrEqual(160);
  });

  it('keeps the picture at 4:3 and counts rows', () => {
    const grid = gridLayout(736, 9);
    expect(grid.cardHeight - 40).toBe(Math.round((grid.cardWidth * 3) / 4));
    expect(grid.rows).toBe(3);
    expect(gridLayout(736, 0).height).toBe(0);
  });
});

describe('formatCreatedAt', () => {
  it.each([
    ['2024-01-05T10:00:00.000Z', /^2024\/01\/0[56]$/],
    ['2024-01-05T10:00:00.123456789Z', /^2024\/01\/0[56]$/],
    ['2024-12-31T12:00:00Z', /^2024\/12\/31$/],
    ['not a date', /^-$/],
    ['', /^-$/],
  ])('%j → %s', (text, shape) => {
    expect(formatCreatedAt(text)).toMatch(shape);
  });
});

describe('folderNodes', () => {
  const node = (id: string, isFolder: boolean, children: BookmarkWithChildren[] = [], title = id) =>
    ({ id, title, isFolder, children }) as unknown as BookmarkWithChildren;

  it('keeps only folders, in order, at every depth', () => {
    const tree = [node('a', true, [node('x', false), node('b', true)]), node('y', false), node('c', true)];
    expect(folderNodes(tree)).toEqual([
      { id: 'a', title: 'a', children: [{ id: 'b', title: 'b', children: [] }] },
      { id: 'c', title: 'c', children: [] },
    ]);
  });

  it('reuses unchanged nodes so their rows need no redraw', () => {
    const first = folderNodes([node('a', true, [node('b', true)]), node('c', true)]);
    const same = folderNodes([node('a', true, [node('b', true)]), node('c', true)], first);
    expect(same).toBe(first);
    const renamed = folderNodes([node('a', true, [node('b', true, [], 'B2')]), node('c', true)], first);
    expect(renamed).not.toBe(first);
    expect(renamed[0]).not.toBe(first[0]);
    expect(renamed[1]).toBe(first[1]);
  });
});

describe('chipsThatFit', () => {
  it.each([
    // [chip widths, available, total tags, chips shown] with a gap of 4 and a "+N" label 16 wide
    [[40, 40, 40], 200, 3, 3],
    [[40, 40, 40], 128, 3, 3],
    // Exactly room for three chips, but a fourth tag needs the label: two chips and "+2".
    [[40, 40, 40], 128, 4, 2],
    [[40, 40, 40], 148, 4, 3],
    [[100, 40, 40], 130, 3, 1],
    // Not even one chip and the label fit: one chip shows anyway, cut.
    [[120, 40], 60, 2, 1],
    [[50], 20, 1, 1],
    [[], 100, 0, 0],
  ])('widths %j in %d with %d tags show %d', (widths, available, total, shown) => {
    expect(chipsThatFit(widths, available, 4, 16, total)).toBe(shown);
  });
});
