// Only the rows in and near the visible part of a long list are put into the page; the rest is
// represented by the height it would take.
import { useLayoutEffect, useState } from 'react';

export interface Viewport {
  top: number;
  height: number;
  width: number;
}

/** Offsets of rows laid one under the other: entry i is the top of row i, entry n the total height. */
export function stackOffsets(count: number, heightOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i += 1) offsets[i + 1] = offsets[i] + heightOf(i);
  return offsets;
}

/** The first row whose bottom edge is below `y` (count when none). */
function firstBelow(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (offsets[mid + 1] <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The rows [start, end) that meet the band from `top` to `top + height`, widened by `overscan` pixels. */
export function visibleRange(offsets: Float64Array, top: number, height: number, overscan: number): [number, number] {
  const count = offsets.length - 1;
  if (count <= 0) return [0, 0];
  const start = firstBelow(offsets, Math.max(0, top - overscan));
  // The rows that begin above the band's lower edge.
  const bottom = top + height + overscan;
  let lo = start;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (offsets[mid] < bottom) lo = mid + 1;
    else hi = mid;
  }
  return [start, Math.max(start, lo)];
}

/**
 * Calls `measure` after each scroll or resize of `el`, at most once a frame, and first at once; or,
 * with `afterLayout`, first when the browser has laid `el` out (its first resize notice comes then),
 * so that the commit that mounts it does not force a layout of the whole page. Gives back the
 * function that stops it.
 */
export function followScroller(el: HTMLElement, measure: () => void, { afterLayout = false } = {}): () => void {
  let frame = 0;
  const run = () => {
    frame = 0;
    measure();
  };
  const schedule = () => {
    if (frame === 0) frame = requestAnimationFrame(run);
  };
  let waiting = afterLayout && typeof ResizeObserver !== 'undefined';
  if (!waiting) measure();
  el.addEventListener('scroll', schedule, { passive: true });
  const observer =
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver(() => {
          // Layout is fresh while resize notices are delivered: reading it costs nothing then.
          if (!waiting) return schedule();
          waiting = false;
          measure();
        });
  observer?.observe(el);
  return () => {
    if (frame !== 0) cancelAnimationFrame(frame);
    el.removeEventListener('scroll', schedule);
    observer?.disconnect();
  };
}

/**
 * Follows the scroll position and size of a scrolling element. The element is taken as a value (kept
 * in state by a ref callback), not read from a ref object: an effect that reads a ref once would
 * stay blind when the element is attached after it ran (a parent's ref is attached after its
 * children's layout effects) or replaced later. Before the first measurement (and where nothing can
 * be measured) the window's height stands in, so the first paint has rows. With `afterLayout` the
 * first measurement waits for the browser's layout (see followScroller): for a list whose first
 * paint may show more rows than fit, but never a wrong layout.
 */
export function useViewport(el: HTMLElement | null, { afterLayout = false } = {}): Viewport {
  const [viewport, setViewport] = useState<Viewport>(() => ({
    top: 0,
    height: typeof window === 'undefined' ? 800 : window.innerHeight,
    width: typeof window === 'undefined' ? 1000 : window.innerWidth,
  }));

  useLayoutEffect(() => {
    if (!el) return;
    return followScroller(
      el,
      () => {
        const next = {
          top: el.scrollTop,
          height: el.clientHeight || window.innerHeight,
          width: el.clientWidth || window.innerWidth,
        };
        setViewport((prev) =>
          prev.top === next.top && prev.height === next.height && prev.width === next.width ? prev : next,
        );
      },
      { afterLayout },
    );
  }, [el, afterLayout]);

  return viewport;
}
