import { afterEach, describe, expect, it, vi } from 'vitest';
import { followScroller } from './virtual';

// A resize observer whose notices the test sends.
let notify: (() => void) | null = null;
class FakeResizeObserver {
  constructor(callback: () => void) {
    notify = callback;
  }
  observe() {}
  disconnect() {
    notify = null;
  }
}

afterEach(() => {
  notify = null;
  vi.unstubAllGlobals();
});

describe('followScroller', () => {
  // Reading an element's size inside the commit that mounted it lays the whole page out there; with
  // afterLayout the first reading waits for the resize notice the browser sends after its own layout.
  it.each([
    ['at once', {}, true, 1],
    ['after layout', { afterLayout: true }, true, 0],
    ['after layout, where nothing sends resize notices', { afterLayout: true }, false, 1],
  ])('measures %s', (_, options, observer, atOnce) => {
    if (observer) vi.stubGlobal('ResizeObserver', FakeResizeObserver);
    else vi.stubGlobal('ResizeObserver', undefined);
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
    const el = document.createElement('div');
    const measure = vi.fn();
    const stop = followScroller(el, measure, options);
    expect(measure).toHaveBeenCalledTimes(atOnce);

    // The first notice measures at once (layout is fresh then); later ones, and scrolls, once a frame.
    notify?.();
    const first = measure.mock.calls.length;
    expect(first).toBe(1);
    notify?.();
    el.dispatchEvent(new Event('scroll'));
    expect(measure).toHaveBeenCalledTimes(first);
    frames.splice(0).forEach((cb) => cb(0));
    expect(measure).toHaveBeenCalledTimes(first + 1);
    stop();
  });
});
