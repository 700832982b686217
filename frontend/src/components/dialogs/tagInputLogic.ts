import type { TagInfo } from '../../types/models';

// What the tag input offers for a text, and what choosing a row does to the chosen names.

export type TagRow = { kind: 'tag'; tag: TagInfo } | { kind: 'create'; name: string };

const sameName = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/**
 * The space's tags not chosen yet whose name contains the trimmed text (any case), then a row to
 * create the trimmed text when no tag and no chosen name has it in any case.
 */
export function tagRows(tags: TagInfo[], chosen: string[], input: string): TagRow[] {
  const trimmed = input.trim();
  const needle = trimmed.toLowerCase();
  const rows: TagRow[] = tags
    .filter((tag) => !chosen.includes(tag.name) && tag.name.toLowerCase().includes(needle))
    .map((tag) => ({ kind: 'tag', tag }));
  if (trimmed !== '' && !tags.some((t) => sameName(t.name, trimmed)) && !chosen.some((c) => sameName(c, trimmed))) {
    rows.push({ kind: 'create', name: trimmed });
  }
  return rows;
}

/** The chosen names after choosing a row: a tag unless already chosen, a new name unless chosen in any case. */
export function chooseTagRow(chosen: string[], row: TagRow): string[] {
  if (row.kind === 'tag') return chosen.includes(row.tag.name) ? chosen : [...chosen, row.tag.name];
  return chosen.some((c) => sameName(c, row.name)) ? chosen : [...chosen, row.name];
}

/** The chosen names followed by the suggested ones that are not there yet (exact names). */
export function mergeSuggestedTags(chosen: string[], suggested: string[]): string[] {
  const merged = [...chosen];
  for (const name of suggested) if (!merged.includes(name)) merged.push(name);
  return merged;
}
