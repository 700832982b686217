// Sizes of the four view modes. Every item's height follows from its data alone, so a long list
// can be laid out without drawing it.
import type { Bookmark } from '../../types/models';

export const LIST_LINE = 20;
export const COMPACT_ROW = 32;
export const DETAIL_ROW = 44;
export const DETAIL_HEADER = 36;
export const GRID_PAD = 16;
export const GRID_GAP = 16;
export const GRID_MIN_CARD = 160;
export const GRID_CAPTION = 40;

export function hasDescription(item: Bookmark): boolean {
  return typeof item.description === 'string' && item.description.trim() !== '';
}

/** A list row: the title line, the description line when present, and for bookmarks the host/tag line. */
export function listRowHeight(item: Bookmark): number {
  const lines = 1 + (hasDescription(item) ? 1 : 0) + (item.isFolder ? 0 : 1);
  return Math.max(48, 20 + lines * LIST_LINE + (lines - 1) * 2);
}

export interface GridLayout {
  columns: number;
  cardWidth: number;
  cardHeight: number;
  /** Distance from one row of cards to the next. */
  stride: number;
  rows: number;
  height: number;
}

/** Cards at least 160 px wide, as many columns as fit; a 4:3 picture above a caption. */
export function gridLayout(width: number, count: number): GridLayout {
  const inner = Math.max(GRID_MIN_CARD, width - 2 * GRID_PAD);
  const columns = Math.max(1, Math.floor((inner + GRID_GAP) / (GRID_MIN_CARD + GRID_GAP)));
  const cardWidth = (inner - GRID_GAP * (columns - 1)) / columns;
  const cardHeight = Math.round((cardWidth * 3) / 4) + GRID_CAPTION;
  const stride = cardHeight + GRID_GAP;
  const rows = Math.ceil(count / columns);
  const height = rows === 0 ? 0 : 2 * GRID_PAD + rows * stride - GRID_GAP;
  return { columns, cardWidth, cardHeight, stride, rows, height };
}

/**
 * How many of the first chips (natural widths `widths`, `gap` apart) fit in `available` pixels,
 * keeping room for the "+N" label (`plusWidth`) whenever some of the `total` tags are left out.
 * At least one chip shows; that one may have to shrink.
 */
export function chipsThatFit(widths: number[], available: number, gap: number, plusWidth: number, total: number): number {
  let used = 0;
  let count = 0;
  for (const width of widths) {
    const next = used + (count > 0 ? gap : 0) + width;
    const rest = total - (count + 1);
    if (next + (rest > 0 ? gap + plusWidth : 0) > available) break;
    used = next;
    count += 1;
  }
  return Math.min(widths.length, Math.max(1, count));
}
