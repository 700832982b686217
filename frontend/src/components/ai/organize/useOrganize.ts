import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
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
import {
  type OrganizeMode,
  type OrganizeStep,
  replaySelection,
  type SelectionChange,
  TWO_PHASE_THRESHOLD,
} from './organizeModel';
import { isUnreadId, type SpaceOutline, TOP, unreadParent } from './spaceOutline';
import { useSpaceOutline } from './useSpaceOutline';

/** Above this many folders whose bookmarks are still to be read, an analysis reads the whole space. */
const MAX_FOLDER_READS = 16;

/** What a change of the selection reaches beneath a folder, unread bookmarks standing in by place. */
const selectable = (outline: SpaceOutline) => (key: string) => outline.idsBeneath(key, { unread: true });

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
  const { current: outlineRef, loadSubtree, readChildren } = space;

  // The selection is worked out from the changes made to it and what the space knows: a tick shows
  // at once, bookmarks not read yet stand in by place until their folder is read (when they come
  // into view, or before an analysis).
  const [changes, setChanges] = useState<SelectionChange[]>([]);
  const { outline, version } = space;
  // A change added to the outline as it was is applied to the last selection; else all are replayed.
  // The outline changes in place; its version says when.
  const replayed = useRef<{ outline: SpaceOutline; version: number; changes: SelectionChange[]; ids: string[] } | null>(
    null,
  );
  const selectedIds = useMemo(() => {
    if (!outline) return [];
    const beneath = selectable(outline);
    const last = replayed.current;
    const added =
      last !== null &&
      last.outline === outline &&
      last.version === outline.version &&
      changes.length === last.changes.length + 1 &&
      last.changes.every((c, i) => c === changes[i]);
    const ids = added ? replaySelection(changes.slice(-1), beneath, last.ids) : replaySelection(changes, beneath);
    replayed.current = { outline, version: outline.version, changes, ids };
    return ids;
  }, [changes, outline, version]);
  const [selecting, setSelecting] = useState(false);
  const changesRef = useRef(changes);
  changesRef.current = changes;
  const toggle = useCallback(
    (id: string, isFolder: boolean) => {
      if (outlineRef.current) setChanges((prev) => [...prev, { kind: 'toggle', id, isFolder }]);
    },
    [outlineRef],
  );
  const selectAll = useCallback(() => {
    if (outlineRef.current) setChanges([{ kind: 'all' }]);
  }, [outlineRef]);
  const clearAll = useCallback(() => setChanges([]), []);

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

  // Bookmarks of ticked folders not read yet are read first: those folders one by one when they are
  // few, else the whole space at once.
  const readThenAnalyze = useCallback(async () => {
    const outline = outlineRef.current;
    if (!outline) return;
    const unread = new Set(selectedIds.filter(isUnreadId).map(unreadParent));
    if (unread.size === 0) return void analyze(selectedIds);
    setSelecting(true);
    const reads = unread.size <= MAX_FOLDER_READS ? [...unread].map(readChildren) : [loadSubtree(TOP)];
    const read = (await Promise.all(reads)).every(Boolean);
    setSelecting(false);
    if (outlineRef.current !== outline) return;
    const ids = replaySelection(changesRef.current, selectable(outline));
    if (!read || ids.some(isUnreadId)) {
      setError(t('organize.error.analysisFailed'));
      return;
    }
    void analyze(ids);
  }, [analyze, selectedIds, outlineRef, readChildren, loadSubtree, t]);
  const start = useCallback(() => void readThenAnalyze(), [readThenAnalyze]);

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
    setChanges([]);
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
