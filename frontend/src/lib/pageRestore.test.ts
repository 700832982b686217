import { afterEach, describe, expect, it } from 'vitest';
import { readRestoredMark, takePageRestored } from './pageRestore';

afterEach(() => {
  takePageRestored();
  window.history.replaceState(null, '', '/');
});

describe('the mark of a page loaded again after it stopped', () => {
  it.each([
    ['/?page_restored=1', '/', true],
    ['/settings/backup?page_restored=1', '/settings/backup', true],
    ['/settings/help?topic=ai&page_restored=1#top', '/settings/help?topic=ai#top', true],
    ['/settings/help?topic=ai', '/settings/help?topic=ai', false],
    ['/', '/', false],
  ])('%s reads as %s, restored: %s', (address, left, was) => {
    window.history.replaceState({ kept: 1 }, '', address);
    readRestoredMark();
    expect(window.location.pathname + window.location.search + window.location.hash).toBe(left);
    expect(window.history.state).toEqual({ kept: 1 });
    expect(takePageRestored()).toBe(was);
  });

  it('is told once, so a second shell of the same page says nothing', () => {
    window.history.replaceState(null, '', '/?page_restored=1');
    readRestoredMark();
    expect(takePageRestored()).toBe(true);
    expect(takePageRestored()).toBe(false);
    // The address no longer has it: a reload of the page's own is an ordinary one.
    readRestoredMark();
    expect(takePageRestored()).toBe(false);
  });
});
