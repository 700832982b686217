// Marks the occurrences of the search text in a shown text: literally, in any letter case.

export interface Segment {
  text: string;
  match: boolean;
}

const PATTERN_CHARACTERS = /[.*+?^${}()|[\]\\]/g;

export function highlightSegments(text: string, query: string): Segment[] {
  if (query === '' || text === '') return text === '' ? [] : [{ text, match: false }];
  const finder = new RegExp(query.replace(PATTERN_CHARACTERS, '\\$&'), 'giu');
  const segments: Segment[] = [];
  let at = 0;
  for (const found of text.matchAll(finder)) {
    const start = found.index;
    if (start > at) segments.push({ text: text.slice(at, start), match: false });
    segments.push({ text: found[0], match: true });
    at = start + found[0].length;
  }
  if (at < text.length) segments.push({ text: text.slice(at), match: false });
  return segments;
}
