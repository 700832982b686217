import { act, renderHook } from '@testing-library/react';
import { toast } from 'sonner';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../i18n';
import { ApiError, LocalApiClient, SPACE_NOT_FOUND_MESSAGE } from '../../lib/api/client';
import { useSpaceStore } from '../../stores/space';
import type { Space } from '../../types/models';
import { leaveGoneSpace, readSpacesAgain, spaceWentWith, useLeftSpace } from './goneSpace';

vi.mock('sonner', () => ({ toast: { warning: vi.fn() } }));

const space = (id: string, name: string, isDefault = false) => ({ id, name, isDefault }) as Space;
const HOME = space('home', 'Home', true);
const WORK = space('work', 'Work');
const PLAY = space('play', 'Play');

const said = () => vi.mocked(toast.warning).mock.calls.map(([text]) => text);
const ids = () => useSpaceStore.getState().spaces.map((s) => s.id);

beforeEach(async () => {
  await i18n.changeLanguage('en');
  useSpaceStore.setState({ spaces: [HOME, WORK, PLAY], currentSpaceId: 'work' });
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.mocked(toast.warning).mockClear();
});

describe('leaving a space that is gone', () => {
  it('the current one: the default takes its place, the menu drops it, and it is said once', () => {
    expect(leaveGoneSpace('work')).toEqual({ id: 'work', name: 'Work' });
    expect(useSpaceStore.getState().currentSpaceId).toBe('home');
    expect(ids()).toEqual(['home', 'play']);
    // Learnt again from another answer: nothing changes, and its name is still known.
    expect(leaveGoneSpace('work')).toEqual({ id: 'work', name: 'Work' });
    expect(said()).toEqual(['The space "Work" no longer exists']);
  });

  it('another one: only the menu drops it', () => {
    leaveGoneSpace('play');
    expect(useSpaceStore.getState().currentSpaceId).toBe('work');
    expect(ids()).toEqual(['home', 'work']);
    expect(said()).toEqual([]);
  });

  it('says so in Chinese in the Chinese page', async () => {
    await i18n.changeLanguage('zh');
    leaveGoneSpace('work');
    expect(said()).toEqual(['空间「Work」已不存在']);
  });
});

describe('reading the spaces again', () => {
  it.each([
    ['the current one is gone', [HOME, PLAY], false, { id: 'work', name: 'Work' }, 'home', ['home', 'play']],
    ['the current one is there; one was made elsewhere', [HOME, WORK, PLAY, space('new', 'New')], false, null, 'work', ['home', 'work', 'play', 'new']],
    // A change made here while the answer was on its way is newer: only a gone current space is acted on.
    ['the list changed here meanwhile', [HOME, PLAY], true, { id: 'work', name: 'Work' }, 'home', ['home', 'play', 'mine']],
    ['the list changed here meanwhile; the current one is there', [HOME, WORK], true, null, 'work', ['home', 'work', 'play', 'mine']],
  ])('%s', async (_name, answer, changedHere, left, current, menu) => {
    vi.spyOn(LocalApiClient, 'get').mockImplementation(async () => {
      if (changedHere) useSpaceStore.getState().addSpace(space('mine', 'Mine'));
      return answer;
    });
    expect(await readSpacesAgain()).toEqual(left);
    expect(useSpaceStore.getState().currentSpaceId).toBe(current);
    expect(ids()).toEqual(menu);
  });

  it('a read that fails changes nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(LocalApiClient, 'get').mockRejectedValue(new TypeError('Failed to fetch'));
    expect(await readSpacesAgain()).toBeNull();
    expect(useSpaceStore.getState().currentSpaceId).toBe('work');
    expect(ids()).toEqual(['home', 'work', 'play']);
  });
});

describe('a write that answered not found', () => {
  it('the space it named is gone, by its own answer: left at once', async () => {
    const read = vi.spyOn(LocalApiClient, 'get').mockResolvedValue([HOME, PLAY]);
    const left = await spaceWentWith(new ApiError('NOT_FOUND', SPACE_NOT_FOUND_MESSAGE, 404), 'work');
    expect(left).toEqual({ id: 'work', name: 'Work' });
    expect(useSpaceStore.getState().currentSpaceId).toBe('home');
    expect(read).toHaveBeenCalledWith('/spaces');
  });

  it('a desktop command refused for its space: left at once, as for an API answer', async () => {
    vi.spyOn(LocalApiClient, 'get').mockResolvedValue([HOME, WORK]);
    expect(await spaceWentWith({ code: 'NOT_FOUND', message: SPACE_NOT_FOUND_MESSAGE }, 'play')).toEqual({ id: 'play', name: 'Play' });
    expect(ids()).toEqual(['home', 'work']);
  });

  it.each([
    ['the space went with the item', [HOME, PLAY], { id: 'work', name: 'Work' }],
    ['only the item went', [HOME, WORK, PLAY], null],
  ])('another "not found": the spaces read again tell whether %s', async (_name, answer, left) => {
    vi.spyOn(LocalApiClient, 'get').mockResolvedValue(answer);
    expect(await spaceWentWith(new ApiError('NOT_FOUND', 'Bookmark not found', 404), 'work')).toEqual(left);
  });
});

describe('the space a dialog was opened for', () => {
  it('is there until the page leaves it, then named, also when it went unseen with a read of the spaces', async () => {
    const { result, rerender } = renderHook(({ id }) => useLeftSpace(id), { initialProps: { id: 'play' as string | null } });
    expect(result.current).toBeNull();
    // Play was not the current space: the spaces read again drop it without a word, yet its name stays known.
    vi.spyOn(LocalApiClient, 'get').mockResolvedValue([HOME, WORK]);
    await act(() => readSpacesAgain());
    expect(result.current).toEqual({ id: 'play', name: 'Play' });
    expect(said()).toEqual([]);
    act(() => void leaveGoneSpace('work'));
    rerender({ id: 'work' });
    expect(result.current).toEqual({ id: 'work', name: 'Work' });
    rerender({ id: 'home' });
    expect(result.current).toBeNull();
    // Nothing is known before the spaces are read, nor for no space.
    act(() => useSpaceStore.setState({ spaces: [] }));
    rerender({ id: 'gone-unknown' });
    expect(result.current).toBeNull();
    rerender({ id: null });
    expect(result.current).toBeNull();
  });
});
