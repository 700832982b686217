import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../../lib/analytics';
import { LocalApiClient } from '../../../lib/api/client';
import {
  aiOrganizeAnalyze,
  aiOrganizeApply,
  aiOrganizeApplyTwoPhase,
  type OrganizeApplyResult,
  type OrganizeResult,
  runTwoPhaseOrganize,
  type TwoPhaseOrganizeResult,
  type TwoPhaseProgress,
} from '../../../lib/desktop/organize';
import { useAppSettingsStore } from '../../../stores/appSettings';
import { useSpaceStore } from '../../../stores/space';
import type { BookmarkWithChildren } from '../../../types/models';
import { countSelectedBookmarks, type OrganizeMode, type OrganizeStep, TWO_PHASE_THRESHOLD } from './organizeModel';

/** One analysis; a cancelled run never touches the page again, even after a newer run has started. */
interface Run {
  cancelled: boolean;
}

// A thrown Error carries a text meant for people; the window's `{code, message}` records do not.
function failureText(err: unknown, fallback: string): string {
  return err instanceof Error ? err.message : fallback;
}

/** The whole state of the organise page and its transitions. Nothing is persisted. */
export function useOrganize() {
  const { t, i18n } = useTranslation('ai');
  const spaceId = useSpaceStore((s) => s.currentSpaceId);
  const refreshTrigger = useAppSettingsStore((s) => s.bookmarkRefreshTrigger);
  const triggerBookmarkRefresh = useAppSettingsStore((s) => s.triggerBookmarkRefresh);

  const [step, setStep] = useState<OrganizeStep>('select');
  const [selectedIds, setSelectedIds] = useState<string[]>([]);
  const [singleResult, setSingleResult] = useState<OrganizeResult | null>(null);
  const [twoPhaseResult, setTwoPhaseResult] = useState<TwoPhaseOrganizeResult | null>(null);
  const [tree, setTree] = useState<BookmarkWithChildren[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [applying, setApplying] = useState(false);
  const [applyResult, setApplyResult] = useState<OrganizeApplyResult | null>(null);
  const [isTwoPhaseMode, setIsTwoPhaseMode] = useState(false);
  const [twoPhaseProgress, setTwoPhaseProgress] = useState<TwoPhaseProgress | null>(null);
  const [analyzedCount, setAnalyzedCount] = useState(0);
  const currentRun = useRef<Run | null>(null);

  // Also reloaded after an apply, so the count, the before pane and the titles see the new folders.
  useEffect(() => {
    if (!spaceId) return;
    let stale = false;
    LocalApiClient.getBookmarkTree(spaceId, null).then(
      (loaded) => {
        if (!stale) setTree(loaded);
      },
      (err: unknown) => {
        console.error('Failed to load the bookmark tree to organize:', err);
        if (!stale) setTree([]);
      },
    );
    return () => {
      stale = true;
    };
  }, [spaceId, refreshTrigger]);

  // Leaving the page drops whatever is still on its way.
  useEffect(
    () => () => {
      if (currentRun.current) currentRun.current.cancelled = true;
    },
    [],
  );

  const analyze = useCallback(
    async (ids: string[]) => {
      if (currentRun.current) currentRun.current.cancelled = true;
      const run: Run = { cancelled: false };
      currentRun.current = run;
      setStep('analyzing');
      setError(null);
      setTwoPhaseProgress(null);

      const count = countSelectedBookmarks(tree, ids);
      const twoPhase = count > TWO_PHASE_THRESHOLD;
      const mode: OrganizeMode = twoPhase ? 'two_phase' : 'single_phase';
      setAnalyzedCount(count);
      setIsTwoPhaseMode(twoPhase);
      trackEvent(AnalyticsEvent.AI_ORGANIZE_STARTED, { bookmarkCount: count, mode });
      const locale = i18n.language;

      try {
        if (twoPhase) {
          const result = await runTwoPhaseOrganize(ids, locale, (progress) => {
            if (!run.cancelled) setTwoPhaseProgress(progress);
          });
          if (run.cancelled) return;
          setTwoPhaseResult(result);
          setSingleResult(null);
        } else {
          const result = await aiOrganizeAnalyze(ids, locale);
          if (run.cancelled) return;
          setSingleResult(result);
          setTwoPhaseResult(null);
        }
        setStep('preview');
      } catch (err) {
        if (run.cancelled) return;
        console.error('AI organize analysis failed:', err);
        setError(failureText(err, t('organize.error.analysisFailed')));
        setStep('select');
      }
    },
    [tree, i18n, t],
  );

  const start = useCallback(() => void analyze(selectedIds), [analyze, selectedIds]);

  const cancel = useCallback(() => {
    if (currentRun.current) currentRun.current.cancelled = true;
    currentRun.current = null;
    setTwoPhaseProgress(null);
    setStep('select');
  }, []);

  const reanalyze = useCallback(() => {
    setSingleResult(null);
    setTwoPhaseResult(null);
    setTwoPhaseProgress(null);
    void analyze(selectedIds);
  }, [analyze, selectedIds]);

  const resetAll = useCallback(() => {
    if (currentRun.current) currentRun.current.cancelled = true;
    currentRun.current = null;
    setSelectedIds([]);
    setSingleResult(null);
    setTwoPhaseResult(null);
    setTwoPhaseProgress(null);
    setError(null);
    setApplyResult(null);
    setIsTwoPhaseMode(false);
    setStep('select');
  }, []);

  const apply = useCallback(async () => {
    if (!spaceId || (!singleResult && !twoPhaseResult)) return;
    setApplying(true);
    setError(null);
    try {
      const result = twoPhaseResult
        ? await aiOrganizeApplyTwoPhase(twoPhaseResult, spaceId)
        : await aiOrganizeApply(singleResult!, spaceId);
      setApplyResult(result);
      setStep('done');
      triggerBookmarkRefresh();
      trackEvent(AnalyticsEvent.AI_ORGANIZE_APPLIED, {
        foldersCreated: result.foldersCreated,
        bookmarksMoved: result.bookmarksMoved,
        mode: twoPhaseResult ? 'two_phase' : 'single_phase',
      });
    } catch (err) {
      console.error('Applying the AI organize proposal failed:', err);
      setError(failureText(err, t('organize.error.applyFailed')));
    } finally {
      setApplying(false);
    }
  }, [spaceId, singleResult, twoPhaseResult, triggerBookmarkRefresh, t]);

  return {
    step,
    spaceId,
    tree,
    selectedIds,
    setSelectedIds,
    singleResult,
    twoPhaseResult,
    error,
    applying,
    applyResult,
    isTwoPhaseMode,
    twoPhaseProgress,
    analyzedCount,
    start,
    cancel,
    reanalyze,
    reselect: resetAll,
    continueOrganizing: resetAll,
    apply: () => void apply(),
  };
}
