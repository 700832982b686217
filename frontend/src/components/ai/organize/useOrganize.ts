import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../../lib/analytics';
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
import { type OrganizeMode, type OrganizeStep, toggleSelection, TWO_PHASE_THRESHOLD } from './organizeModel';
import { TOP } from './spaceOutline';
import { useSpaceOutline } from './useSpaceOutline';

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
  const [error, setError] = useState<string | null>(null);
  const [applying, setApplying] = useState(false);
  const [applyResult, setApplyResult] = useState<OrganizeApplyResult | null>(null);
  const [isTwoPhaseMode, setIsTwoPhaseMode] = useState(false);
  const [twoPhaseProgress, setTwoPhaseProgress] = useState<TwoPhaseProgress | null>(null);
  const [analyzedCount, setAnalyzedCount] = useState(0);
  const currentRun = useRef<Run | null>(null);

  // Read again after an apply, so the count, the before pane and the titles see the new folders.
  const space = useSpaceOutline(spaceId, refreshTrigger);
  const { current: outlineRef, loadSubtree } = space;

  // Ticks wait for what lies beneath a folder and take effect in the order they were made; a tick
  // whose folder is known takes effect at once.
  const ticks = useRef<Promise<void>>(Promise.resolve());
  const waiting = useRef(0);
  const [selecting, setSelecting] = useState(false);
  const change = useCallback(
    (needs: string | null, next: (prev: string[]) => string[]) => {
      const outline = outlineRef.current;
      if (!outline) return;
      if (waiting.current === 0 && (needs === null || outline.isComplete(needs))) {
        setSelectedIds(next);
        return;
      }
      waiting.current += 1;
      setSelecting(true);
      ticks.current = ticks.current.then(async () => {
        if (needs !== null && !(await loadSubtree(needs))) {
          waiting.current -= 1;
          if (waiting.current === 0) setSelecting(false);
          return;
        }
        if (outlineRef.current === outline) setSelectedIds(next);
        waiting.current -= 1;
        if (waiting.current === 0) setSelecting(false);
      });
    },
    [outlineRef, loadSubtree],
  );
  const toggle = useCallback(
    (id: string, isFolder: boolean) =>
      change(isFolder ? id : null, (prev) =>
        toggleSelection(prev, id, isFolder ? (outlineRef.current?.idsBeneath(id) ?? []) : []),
      ),
    [change, outlineRef],
  );
  const selectAll = useCallback(() => change(TOP, () => outlineRef.current?.idsBeneath(TOP) ?? []), [change, outlineRef]);
  const clearAll = useCallback(() => change(null, () => []), [change]);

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

      const outline = outlineRef.current;
      const count = outline ? outline.countSelected(new Set(ids)) : 0;
      // The before pane shows a ticked folder whole; one ticked before a reload is read again.
      if (outline) for (const id of ids) if (outline.title(id) !== undefined && !outline.isComplete(id)) void loadSubtree(id);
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
    [outlineRef, loadSubtree, i18n, t],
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
    outline: space.outline,
    outlineVersion: space.version,
    loadChildren: space.loadChildren,
    loadSubtree,
    selectedIds,
    selecting,
    toggle,
    selectAll,
    clearAll,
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
