// A space deleted by another client (a browser tab, the API) while this page still works in it. Its
// reads answer empty lists, so the page learns it from a write that names it, from a folder of it
// that is gone, or from the spaces read again.
import type { TFunction } from 'i18next';
import { toast } from 'sonner';
import i18n from '../../i18n';
import { isSpaceGone, LocalApiClient } from '../../lib/api/client';
import { useSpaceStore } from '../../stores/space';
import type { Space } from '../../types/models';

/** A space the page has left: its name, when the page knew it. */
export interface LeftSpace {
  id: string;
  name: string | null;
}

// Names of the spaces left, for a dialog whose answer comes after the menu has dropped them.
const leftNames = new Map<string, string>();

/** That a space is gone, by its name when the page knew it. */
export function spaceGoneLine(left: LeftSpace, t: TFunction): string {
  return left.name === null ? t('spaces:gone.unnamed') : t('spaces:gone.named', { name: left.name });
}

/**
 * The page leaves a space that is gone: the menu drops it, and when it was the current one the
 * default space (else the first) takes its place, which starts the bookmarks page at its top level,
 * and a notice says so. Leaving it again changes nothing.
 */
export function leaveGoneSpace(id: string): LeftSpace {
  const store = useSpaceStore.getState();
  const known = store.spaces.find((s) => s.id === id);
  if (known) leftNames.set(id, known.name);
  const name = leftNames.get(id) ?? null;
  if (store.currentSpaceId === id) {
    toast.warning(spaceGoneLine({ id, name }, i18n.t), { id: `space-gone-${id}` });
  }
  if (known || store.currentSpaceId === id) store.removeSpaceFromList(id);
  return { id, name };
}

/**
 * Reads the spaces again and puts them in the menu. When `spaceId` (the current space unless given)
 * is not among them the page leaves it; answers that space, else null. A failed read changes nothing.
 */
export async function readSpacesAgain(spaceId: string | null = useSpaceStore.getState().currentSpaceId): Promise<LeftSpace | null> {
  const before = useSpaceStore.getState().spaces;
  let spaces: Space[];
  try {
    // Not fetchSpaces: that one takes the page load's early answer, which the selector waits for.
    spaces = await LocalApiClient.get<Space[]>('/spaces');
  } catch (err) {
    console.error('Failed to load spaces:', err);
    return null;
  }
  if (!Array.isArray(spaces)) return null;
  // A change made here meanwhile (a space created, renamed, moved) is newer than this answer.
  const unchanged = useSpaceStore.getState().spaces === before;
  // A dialog still open for one of the spaces that went names it.
  for (const s of before) if (!spaces.some((now) => now.id === s.id)) leftNames.set(s.id, s.name);
  const left = spaceId !== null && !spaces.some((s) => s.id === spaceId) ? leaveGoneSpace(spaceId) : null;
  if (unchanged) useSpaceStore.getState().setSpaces(spaces);
  return left;
}

/**
 * After a write answered "not found": whether what went is the space it was made in (its own
 * answer says so, or the spaces read again lack it); the page has then left it.
 */
export async function spaceWentWith(err: unknown, spaceId: string | null): Promise<LeftSpace | null> {
  if (spaceId === null) return null;
  if (isSpaceGone(err)) {
    const left = leaveGoneSpace(spaceId);
    void readSpacesAgain(null);
    return left;
  }
  return readSpacesAgain(spaceId);
}

/**
 * The space a dialog or a page action works in, once the page has left it (it is no longer among the
 * spaces); null while it is there, or before the spaces are known. What works in a space carries the
 * one it was opened for and offers nothing more to do when that one is gone: the space shown now is
 * another.
 */
export function useLeftSpace(spaceId: string | null): LeftSpace | null {
  const spaces = useSpaceStore((s) => s.spaces);
  if (spaceId === null || spaces.length === 0 || spaces.some((s) => s.id === spaceId)) return null;
  return { id: spaceId, name: leftNames.get(spaceId) ?? null };
}
