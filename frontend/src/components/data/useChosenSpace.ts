import { useEffect } from 'react';
import { useSpaceStore } from '../../stores/space';
import { readSpacesAgain, useLeftSpace } from '../spaces/goneSpace';

/**
 * The space a data page imports into or exports: the current space until the user chooses one. A
 * chosen space that went (deleted elsewhere) stays the choice, said to be gone (`left`), until the
 * user picks another: nothing goes to or comes from a space the user did not choose. `space` is the
 * chosen one while it is among the spaces.
 */
export function useChosenSpace(spaceId: string | null, choose: (id: string) => void) {
  const spaces = useSpaceStore((s) => s.spaces);
  const currentSpaceId = useSpaceStore((s) => s.currentSpaceId);

  // Another client (a browser tab, the API) may have made or deleted spaces since they were read.
  useEffect(() => {
    void readSpacesAgain();
  }, []);

  useEffect(() => {
    if (!spaceId && currentSpaceId) choose(currentSpaceId);
  }, [spaceId, currentSpaceId, choose]);

  return { space: spaces.find((s) => s.id === spaceId) ?? null, left: useLeftSpace(spaceId || null) };
}
