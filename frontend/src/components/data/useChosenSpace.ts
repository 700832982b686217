import { useEffect, useLayoutEffect } from 'react';
import { useSpaceStore } from '../../stores/space';
import { readSpacesAgain, useLeftSpace } from '../spaces/goneSpace';

/**
 * The space a data page imports into or exports: the current space, whichever that is now, until the
 * user picks one (`picked`); a picked space stays, whatever space is made current meanwhile. A picked
 * space that went (deleted elsewhere) stays the choice, said to be gone (`left`), until the user picks
 * another: nothing goes to or comes from a space the user did not choose. While a write runs with
 * `spaceId` (`held`) it stays too. `space` is the chosen one while it is among the spaces.
 */
export function useChosenSpace(
  spaceId: string | null,
  { picked, held }: { picked: boolean; held: boolean },
  follow: (id: string) => void,
) {
  const spaces = useSpaceStore((s) => s.spaces);
  const currentSpaceId = useSpaceStore((s) => s.currentSpaceId);

  // Another client (a browser tab, the API) may have made or deleted spaces since they were read.
  useEffect(() => {
    void readSpacesAgain();
  }, []);

  // Before the page is drawn: no press meets a target left from an earlier opening or space.
  useLayoutEffect(() => {
    if (!picked && !held && currentSpaceId && spaceId !== currentSpaceId) follow(currentSpaceId);
  }, [picked, held, spaceId, currentSpaceId, follow]);

  return { space: spaces.find((s) => s.id === spaceId) ?? null, left: useLeftSpace(spaceId || null) };
}
