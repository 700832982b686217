import { useCallback, useEffect, useRef, useState } from 'react';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { LocalApiClient } from '../../lib/api/client';
import { type ReadFailure, readFailure } from '../../lib/api/failure';
import type { Bookmark, PathItem } from '../../types/models';

export const SEARCH_DELAY_MS = 300;
export const SEARCH_LIMIT = 20;

export interface SearchState {
  results: Bookmark[];
  paths: Record<string, PathItem[]>;
  searching: boolean;
  highlighted: number;
  /** Why the last search found nothing to show, when it failed. */
  failure: ReadFailure | null;
}

const EMPTY: SearchState = { results: [], paths: {}, searching: false, highlighted: 0, failure: null };

/**
 * The search behind the box: `schedule` restarts the 300 ms wait, after which the text of that
 * moment is searched. Every search (and `clear`) outdates the ones before it, so an answer that
 * comes late for an older text never replaces newer results.
 */
export function useSearch(spaceId: string | null) {
  const [state, setState] = useState<SearchState>(EMPTY);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const generation = useRef(0);

  const run = useCallback(
    async (query: string) => {
      const mine = ++generation.current;
      const current = () => mine === generation.current;
      if (query.trim() === '' || !spaceId) {
        setState((s) => ({ ...s, results: [], paths: {}, searching: false, failure: null }));
        return;
      }
      setState((s) => ({ ...s, searching: true }));
      try {
        const results = await LocalApiClient.searchBookmarks(spaceId, { query, limit: SEARCH_LIMIT, includeFolders: true });
        if (!current()) return;
        setState((s) => ({ ...s, results, highlighted: 0, failure: null }));
        trackEvent(AnalyticsEvent.SEARCH_PERFORMED, { results_count: results.length });
        const paths = results.length > 0 ? await LocalApiClient.getBookmarkPaths(results.map((b) => b.id)) : {};
        if (current()) setState((s) => ({ ...s, paths }));
      } catch (err) {
        if (!current()) return;
        console.error('搜索失败:', err);
        // Said as a failure: an empty list would pass for "nothing matches".
        setState((s) => ({ ...s, results: [], paths: {}, failure: readFailure(err) }));
      } finally {
        if (current()) setState((s) => ({ ...s, searching: false }));
      }
    },
    [spaceId],
  );

  const schedule = useCallback(
    (query: string) => {
      clearTimeout(timer.current);
      timer.current = setTimeout(() => void run(query), SEARCH_DELAY_MS);
    },
    [run],
  );

  /** Searches `query` at once (Retry after a failure). */
  const runNow = useCallback(
    (query: string) => {
      clearTimeout(timer.current);
      void run(query);
    },
    [run],
  );

  const clear = useCallback(() => {
    clearTimeout(timer.current);
    generation.current += 1;
    setState(EMPTY);
  }, []);

  // Results name folders of the space they were found in; another space drops them, along with a
  // wait or an answer still on its way for the old one.
  const resultsSpace = useRef(spaceId);
  useEffect(() => {
    if (resultsSpace.current === spaceId) return;
    resultsSpace.current = spaceId;
    clear();
  }, [spaceId, clear]);

  const setHighlighted = useCallback((highlighted: number) => setState((s) => ({ ...s, highlighted })), []);

  useEffect(() => () => clearTimeout(timer.current), []);

  // Until the effect above has run, the render of a new space must not show the old results.
  const stale = resultsSpace.current !== spaceId;
  return { ...(stale ? EMPTY : state), schedule, runNow, clear, setHighlighted };
}
