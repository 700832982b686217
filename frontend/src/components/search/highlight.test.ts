import { describe, expect, it } from 'vitest';
import { highlightSegments } from './highlight';

const marked = (text: string, query: string) =>
  highlightSegments(text, query)
    .map((s) => (s.match ? `[${s.text}]` : s.text))
    .join('');

describe('search highlight', () => {
  it.each([
    ['Learn C++ and c++ fast', 'c++', 'Learn [C++] and [c++] fast'],
    ['a.b axb', 'a.b', '[a.b] axb'],
    ['f(x) = [1]', '(x)', 'f[(x)] = [1]'],
    ['path\\to', '\\', 'path[\\]to'],
    ['$100 ^up', '$1', '[$1]00 ^up'],
    ['Hello hello HELLO', 'hello', '[Hello] [hello] [HELLO]'],
    ['标签搜索标签', '标签', '[标签]搜索[标签]'],
    ['nothing here', 'zz', 'nothing here'],
    ['keep as is', '', 'keep as is'],
  ])('%j with %j', (text, query, expected) => {
    expect(marked(text, query)).toBe(expected);
  });

  it('has no segments for an empty text', () => {
    expect(highlightSegments('', 'a')).toEqual([]);
  });
});
