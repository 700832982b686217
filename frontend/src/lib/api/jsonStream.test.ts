import { afterEach, describe, expect, it, vi } from 'vitest';
import { readJsonStream } from './jsonStream';

/** A body stream that hands out `text` in chunks of `size` bytes (all at once for 0). */
function body(text: string, size = 0): ReadableStream<Uint8Array> {
  const bytes = new TextEncoder().encode(text);
  return new ReadableStream({
    start(controller) {
      const step = size > 0 ? size : Math.max(1, bytes.length);
      for (let at = 0; at < bytes.length; at += step) controller.enqueue(bytes.slice(at, at + step));
      controller.close();
    },
  });
}

const big = JSON.stringify(
  Array.from({ length: 3000 }, (_, i) => ({
    id: `id-${i}`,
    title: `T ${i} with "quotes", [brackets], {braces}, commas, a backslash \\ and ünïcödé 😀`,
    url: i % 3 === 0 ? null : `https://example.com/${i}?a=[1]&b={2}`,
    tags: ['a', `b${i}`],
    isFolder: i % 7 === 0,
    sortOrder: i,
    nested: { list: [[], [{}], [1, -2.5e3, true, false, null]] },
  })),
);

afterEach(() => vi.restoreAllMocks());

describe('reading a JSON answer while it arrives', () => {
  // Each text is read in chunks of a few bytes and whole: the value is JSON.parse's, or the
  // failure is a SyntaxError where JSON.parse fails.
  it.each([
    ['an empty array', '[]'],
    ['an array with spaces around and inside', ' \n[ 1 , 2 ,\t3 ] \n'],
    ['strings holding brackets, braces, commas and escaped quotes', '["a]", "b}", "c,d", "e\\"]", "\\\\", "\\\\\\"x"]'],
    ['text beyond ASCII, split between chunks', '["ünïcödé", "日本語", "😀😀", "\\u00e9"]'],
    ['nested arrays and objects', '[[1,[2,[3]]],{"a":{"b":[{"c":"]"}]}},[]]'],
    ['primitives', '[1, -0.5, 2e10, true, false, null, "s"]'],
    ['a long list cut into slices', big],
    ['an object', '{"a": [1, 2], "b": "]"}'],
    ['a string', '"just text"'],
    ['a number', ' 42 '],
    ['a trailing comma', '[1,]'],
    ['a trailing comma after a long list', `${big.slice(0, -1)},]`],
    ['a leading comma', '[,1]'],
    ['two commas', '[1,,2]'],
    ['a missing end', '[1, 2'],
    ['a missing end inside a string', '["abc'],
    ['text after the end', '[1] x'],
    ['a second value', '[1][2]'],
    ['a brace for a bracket', '[}'],
    ['a mismatched close', '[{"a":1]]'],
    ['no text at all', ''],
    ['only spaces', '   '],
    ['not JSON', 'Failed to read body'],
  ])('%s', async (_what, text) => {
    let expected: { value: unknown } | { error: true };
    try {
      expected = { value: JSON.parse(text) };
    } catch {
      expected = { error: true };
    }
    // Long texts in pieces of the sizes a network hands out.
    for (const size of text.length > 10_000 ? [1000, 65_536, 0] : [1, 3, 64, 0]) {
      const got = readJsonStream(body(text, size));
      if ('value' in expected) await expect(got, `chunks of ${size}`).resolves.toEqual(expected.value);
      else await expect(got, `chunks of ${size}`).rejects.toBeInstanceOf(SyntaxError);
    }
  });

  it('lets the page have turns while it reads a long list that has already arrived', async () => {
    // Every look at the clock finds 5 ms gone: each step runs over its time.
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => (now += 5));
    let done = false;
    const reading = readJsonStream<unknown[]>(body(big, 64 * 1024)).finally(() => (done = true));
    let turns = 0;
    while (!done) {
      turns += 1;
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    expect(await reading).toHaveLength(3000);
    expect(turns).toBeGreaterThan(3);
  });
});
