// Drag and drop of bookmark rows: the payload a row carries, where the pointer places a drop, and
// which sibling index a drop between rows asks the server for.

export const DRAG_TYPE = 'application/json';

export type DropPosition = 'above' | 'below' | 'inside';

export interface DragPayload {
  bookmarkIds: string[];
  /** The dragged row's index in the list shown, or -1 when unknown. */
  sourceIndex: number;
}

export function encodePayload(id: string, sourceIndex: number): string {
  return JSON.stringify({ bookmarkIds: [id], sourceIndex });
}

/** Reads a payload; anything that is not one (other JSON, text, files) gives null. */
export function parsePayload(text: string | null | undefined): DragPayload | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  if (!Array.isArray(record.bookmarkIds)) return null;
  // Only text ids can name a bookmark; anything else in the list is dropped.
  const bookmarkIds = record.bookmarkIds.filter((id): id is string => typeof id === 'string' && id !== '');
  if (bookmarkIds.length === 0) return null;
  const source = record.sourceIndex;
  const sourceIndex = typeof source === 'number' && Number.isInteger(source) && source >= 0 ? source : -1;
  return { bookmarkIds, sourceIndex };
}

/** True while a drag carries something that may be a payload (its content is readable only on drop). */
export function carriesPayload(types: readonly string[] | DOMStringList | undefined): boolean {
  if (!types) return false;
  return Array.from(types as ArrayLike<string>).includes(DRAG_TYPE);
}

/**
 * Where over a row the pointer is: folders take the middle half as "inside" and the outer quarters
 * as "above"/"below"; other rows split at the middle. `offset` is from the row's top edge.
 */
export function placementAt(offset: number, height: number, isFolder: boolean): DropPosition {
  if (isFolder) {
    if (offset < height / 4) return 'above';
    if (offset > (height * 3) / 4) return 'below';
    return 'inside';
  }
  return offset < height / 2 ? 'above' : 'below';
}

/**
 * The sibling index to reorder to when dropping on row `index`. The server takes the item out of
 * the sequence first, so a row dragged from above lands one index earlier than the row's own.
 */
export function dropTargetIndex(index: number, sourceIndex: number, position: DropPosition | null): number {
  const fromAbove = sourceIndex >= 0 && sourceIndex < index;
  if (position === 'above') return fromAbove ? index - 1 : index;
  if (position === 'below') return fromAbove ? index : index + 1;
  return index;
}
