import { describe, expect, it } from 'vitest';
import type { Bookmark } from '../../types/models';
import { folderPath } from './breadcrumb';
import { coverBackground, coverGradientIndex, coverLetter } from './cover';
import { dropTargetIndex, parsePayload, placementAt } from './dragDrop';
import { tagChipStyle, tagDotColor } from './tagColors';

// The cover hash as stated, step by step in exact integers, to hold the fast form against.
const wrap32 = (v: bigint) => BigInt.asIntN(32, v);
function referenceCoverIndex(url: string): number {
  let h = 0n;
  for (let i = 0; i < url.length; i += 1) h = wrap32(wrap32(h) << 5n) - h + BigInt(url.charCodeAt(i));
  return Number((h < 0n ? -h : h) % 10n);
}

const longText = 'https://例え.example.org/' + 'a-very-long-path-segment/'.repeat(40) + '?q=😀';

describe('tag drawing', () => {
  it.each([
    [{ name: 'a', color: null }, '#8b5cf6'],
    [{ name: 'a', color: '' }, '#8b5cf6'],
    [{ name: 'a', color: '#123456' }, '#123456'],
  ])('dot of %j is %s', (tag, color) => {
    expect(tagDotColor(tag)).toBe(color);
  });

  it.each([
    // [own colour, text colour]: white where it reads, dark on pale colours such as yellow and lime
    ['#123456', '#ffffff'],
    ['#eab308', '#0f172a'],
    ['#84cc16', '#0f172a'],
  ])('draws a chip of colour %s in that colour with %s text', (color, text) => {
    expect(tagChipStyle({ name: 'a', color })).toEqual({
      className: '',
      style: { backgroundColor: color, borderColor: color, color: text },
    });
  });

  it('keeps white text on a colour it cannot read, and draws a tag without colour in its hue', () => {
    expect(tagChipStyle({ name: 'a', color: 'rebeccapurple' })).toEqual({
      className: 'text-white',
      style: { backgroundColor: 'rebeccapurple', borderColor: 'rebeccapurple' },
    });
    expect(tagChipStyle({ name: 'a', color: null }).className).toContain('bg-violet-50');
  });
});

describe('cover', () => {
  it.each([
    ['a', 7],
    ['ab', 5],
  ])('index of %j is %d', (url, index) => {
    expect(coverGradientIndex(url)).toBe(index);
  });

  it.each(['https://www.github.com/', 'https://例え.example.org/x', longText])(
    'keeps the running value unwrapped for %j',
    (url) => {
      expect(coverGradientIndex(url)).toBe(referenceCoverIndex(url));
    },
  );

  it('a long URL tells the unwrapped running value from a wrapped one', () => {
    // Guards the one place the two hashes differ: the subtraction is not wrapped here.
    let wrapped = 0;
    for (let i = 0; i < longText.length; i += 1) wrapped = (Math.imul(wrapped, 31) + longText.charCodeAt(i)) | 0;
    expect(referenceCoverIndex(longText)).not.toBe(Math.abs(wrapped) % 10);
  });

  it.each([
    ['https://www.bbc.co.uk/news', 'B'],
    ['https://www.wikipedia.org', 'W'],
    ['https://github.com/x', 'G'],
    ['http://wwwexample.com', 'W'],
    ['https://例え.jp/', '例'],
    ['https://xn--r8jz45g.jp/', '例'],
    ['https://www.xn--bcher-kva.de/', 'B'],
    ['https://xn--mnchen-3ya.de/', 'M'],
    ['not a url', 'B'],
    ['file:///tmp/x', 'B'],
    [null, 'F'],
    ['', 'F'],
  ])('letter of %j is %s', (url, letter) => {
    expect(coverLetter(url)).toBe(letter);
  });

  it('uses the folder pair without a URL and 135 degrees', () => {
    expect(coverBackground(null)).toBe('linear-gradient(135deg, #fbbf24, #f59e0b)');
    expect(coverBackground('a')).toBe('linear-gradient(135deg, #89f7fe, #66a6ff)');
  });
});

describe('drag and drop', () => {
  it.each([
    // [row index, source index, position, target]
    [5, 2, 'above', 4],
    [5, 2, 'below', 5],
    [2, 5, 'above', 2],
    [2, 5, 'below', 3],
    [3, 3, null, 3],
    [3, -1, 'above', 3],
    [3, -1, 'below', 4],
    [0, 4, 'above', 0],
    [4, 0, 'inside', 4],
  ] as const)('row %d from %d, %s, goes to %d', (index, source, position, target) => {
    expect(dropTargetIndex(index, source, position)).toBe(target);
  });

  it.each([
    // [offset, height, folder, placement]
    [0, 40, false, 'above'],
    [19, 40, false, 'above'],
    [20, 40, false, 'below'],
    [9, 40, true, 'above'],
    [10, 40, true, 'inside'],
    [30, 40, true, 'inside'],
    [31, 40, true, 'below'],
  ] as const)('offset %d of %d (folder %s) is %s', (offset, height, folder, placement) => {
    expect(placementAt(offset, height, folder)).toBe(placement);
  });

  it.each([
    ['{"bookmarkIds":["x"],"sourceIndex":2}', { bookmarkIds: ['x'], sourceIndex: 2 }],
    ['{"bookmarkIds":["x","y"]}', { bookmarkIds: ['x', 'y'], sourceIndex: -1 }],
    ['{"bookmarkIds":[1,"x",null,{"a":1}],"sourceIndex":"2"}', { bookmarkIds: ['x'], sourceIndex: -1 }],
    ['{"bookmarkIds":[]}', null],
    ['{"bookmarkIds":[7]}', null],
    ['{"ids":["x"]}', null],
    ['["x"]', null],
    ['null', null],
    ['https://example.com/', null],
    ['', null],
  ])('payload %s reads as %j', (text, payload) => {
    expect(parsePayload(text)).toEqual(payload);
  });
});

describe('folderPath', () => {
  const folder = (id: string, parentId: string | null) => ({ id, parentId, title: id.toUpperCase() }) as Bookmark;

  function reader(folders: Bookmark[], failing: string[] = []) {
    const byId = new Map(folders.map((f) => [f.id, f]));
    const reads: string[] = [];
    const read = async (id: string) => {
      reads.push(id);
      const f = byId.get(id);
      if (!f || failing.includes(id)) throw new Error('Bookmark not found');
      return f;
    };
    return { read, reads };
  }

  it('walks from the top level down to the folder', async () => {
    const { read } = reader([folder('a', null), folder('b', 'a'), folder('c', 'b')]);
    expect(await folderPath('c', read)).toEqual([
      { id: 'a', title: 'A' },
      { id: 'b', title: 'B' },
      { id: 'c', title: 'C' },
    ]);
  });

  it('drops a folder that cannot be read and all above it', async () => {
    const { read } = reader([folder('a', null), folder('b', 'a'), folder('c', 'b')], ['b']);
    expect(await folderPath('c', read)).toEqual([{ id: 'c', title: 'C' }]);
  });

  it('stops on a parent loop', async () => {
    const { read, reads } = reader([folder('a', 'c'), folder('b', 'a'), folder('c', 'b')]);
    expect((await folderPath('c', read)).map((i) => i.id)).toEqual(['a', 'b', 'c']);
    expect(reads).toEqual(['c', 'b', 'a']);
  });
});
