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
import { spaceGoneWords } from '../../dialogs/goneWrites';
import { spaceWentWith, useLeftSpace } from '../../spaces/goneSpace';
import { type OrganizeMode, type OrganizeStep, type SelectionChange, TWO_PHASE_THRESHOLD } from './organizeModel';
import { PickerSelection } from './selection';
import { isUnreadId, TOP } from './spaceOutline';
import { useSpaceOutline } from './useSpaceOutline';

const NO_IDS: string[] = [];
const NO_CHANGES: SelectionChange[] = [];

/** Above this many folders whose bookmarks are still to be read, an analysis reads the whole space. */
const MAX_FOLDER_READS = 16;

/** One analysis; a cancelled run never touches the page again, even after a newer run has started. */
interface Run {
  cancelled: boolean;
}

// A thrown Error carries a text meant for people; the window's `{code, message}` records do not.
function failureText(err: unknown, fallback: string): string {
  return err instanceof Error ? err.message : fallback;
}

/** The changes made to the selection, and the space they were made in. */
interface Picked {
  space: string | null;
  changes: SelectionChange[];
}

/** The whole state of the organise page and its transitions. Nothing is persisted. */
export function useOrganize() {
  const { t, i18n } = useTranslation('ai');
  const spaceId = useSpaceStore((s) => s.currentSpaceId);
  const spaces = useSpaceStore((s) => s.spaces);
  const setCurrentSpaceId = useSpaceStore((s) => s.setCurrentSpaceId);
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
  // The space the bookmarks of a run were picked in. From Start to the summary the page stays in it,
  // whatever space is chosen meanwhile: the before pane, the counts, Re-analyze and the apply are of
  // it, and the page names it while another is current. Once the page has left it (another client
  // deleted it), the proposal can go nowhere.
  const [runSpace, setRunSpace] = useState<string | null>(null);
  const leftRunSpace = useLeftSpace(step === 'preview' ? runSpace : null);
  const shownSpace = step === 'select' ? spaceId : runSpace;

  // Read again after an apply, so the count, the before pane and the titles see the new folders.
  const space = useSpaceOutline(shownSpace, refreshTrigger);
  const { current: outlineRef, currentSpace: outlineSpaceRef, loadSubtree, readChildren } = space;

  // The selection is worked out from the changes made to it and what the space knows: a tick shows
  // at once, bookmarks not read yet stand in by place until their folder is read (when they come
  // into view, or before an analysis). Its ids are listed only when an analysis or the preview
  // needs them. The outline changes in place; its version says when.
  // A selection belongs to the space it was made in: another space shown starts with nothing ticked,
  // and so does its own space when the page comes back to it.
  const [picked, setPicked] = useState<Picked>({ space: null, changes: [] });
  const { outline, version, spaceId: outlineSpace } = space;
  if (outlineSpace !== null && picked.space !== outlineSpace) setPicked({ space: outlineSpace, changes: [] });
  const changes = picked.space === outlineSpace ? picked.changes : NO_CHANGES;
  const selection = useMemo(
    () => (outline ? new PickerSelection(outline, changes) : null),
    [changes, outline, version],
  );
  const [selecting, setSelecting] = useState(false);
  const changesRef = useRef(changes);
  changesRef.current = changes;
  const change = useCallback(
    (make: (prev: SelectionChange[]) => SelectionChange[]) => {
      const at = outlineSpaceRef.current;
      if (!outlineRef.current || at === null) return;
      setPicked((prev) => ({ space: at, changes: make(prev.space === at ? prev.changes : []) }));
    },
    [outlineRef, outlineSpaceRef],
  );
  const toggle = useCallback(
    (id: string, isFolder: boolean) => change((prev) => [...prev, { kind: 'toggle', id, isFolder }]),
    [change],
  );
  const selectAll = useCallback(() => change(() => [{ kind: 'all' }]), [change]);
  const clearAll = useCallback(() => setPicked((prev) => ({ ...prev, changes: [] })), []);

  // Leaving the page drops whatever is still on its way.
  useEffect(
    () => () => {
      if (currentRun.current) currentRun.current.cancelled = true;
    },
    [],
  );

  const analyze = useCallback(
    async (ids: string[], count: number) => {
      if (currentRun.current) currentRun.current.cancelled = true;
      const run: Run = { cancelled: false };
      currentRun.current = run;
      const outline = outlineRef.current;
      setStep('analyzing');
      setError(null);
      setTwoPhaseProgress(null);
      setRunSpace(outlineSpaceRef.current);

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
    [outlineRef, outlineSpaceRef, loadSubtree, i18n, t],
  );

  // Bookmarks of ticked folders not read yet are read first: those folders one by one when they are
  // few, else the whole space at once.
  const readThenAnalyze = useCallback(async () => {
    const outline = outlineRef.current;
    if (!outline || !selection) return;
    const unread = selection.unreadFolders;
    if (unread.length === 0) return void analyze(selection.ids(), selection.bookmarkCount);
    setSelecting(true);
    const reads = unread.length <= MAX_FOLDER_READS ? unread.map(readChildren) : [loadSubtree(TOP)];
    const read = (await Promise.all(reads)).every(Boolean);
    setSelecting(false);
    if (outlineRef.current !== outline) return;
    const fresh = new PickerSelection(outline, changesRef.current);
    const ids = fresh.ids();
    if (!read || ids.some(isUnreadId)) {
      setError(t('organize.error.analysisFailed'));
      return;
    }
    void analyze(ids, fresh.bookmarkCount);
  }, [analyze, selection, outlineRef, readChildren, loadSubtree, t]);
  const start = useCallback(() => void readThenAnalyze(), [readThenAnalyze]);

  const cancel = useCallback(() => {
    if (currentRun.current) currentRun.current.cancelled = true;
    currentRun.current = null;
    setTwoPhaseProgress(null);
    setStep('select');
  }, []);

  const reanalyze = useCallback(() => {
    // The bookmarks picked are gone with their space; nothing else is analysed in their place.
    if (leftRunSpace || !selection) return;
    setSingleResult(null);
    setTwoPhaseResult(null);
    setTwoPhaseProgress(null);
    void analyze(selection.ids(), selection.bookmarkCount);
  }, [analyze, selection, leftRunSpace]);

  const resetAll = useCallback(() => {
    if (currentRun.current) currentRun.current.cancelled = true;
    currentRun.current = null;
    setPicked({ space: null, changes: [] });
    setSingleResult(null);
    setTwoPhaseResult(null);
    setTwoPhaseProgress(null);
    setError(null);
    setApplyResult(null);
    setIsTwoPhaseMode(false);
    setStep('select');
  }, []);

  const apply = useCallback(async () => {
    const space = runSpace;
    if (!space || leftRunSpace || (!singleResult && !twoPhaseResult)) return;
    setApplying(true);
    setError(null);
    try {
      const result = twoPhaseResult
        ? await aiOrganizeApplyTwoPhase(twoPhaseResult, space)
        : await aiOrganizeApply(singleResult!, space);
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
      // Another client may have deleted the space meanwhile: then the page leaves it and says so.
      const went = await spaceWentWith(err, space);
      setError(went ? spaceGoneWords(went, t).text : failureText(err, t('organize.error.applyFailed')));
    } finally {
      setApplying(false);
    }
  }, [runSpace, leftRunSpace, singleResult, twoPhaseResult, triggerBookmarkRefresh, t]);

  // Past the picker, while another space is current and the run's one is still there, the page says
  // which space it works in.
  const runSpaceName = step === 'select' ? undefined : spaces.find((s) => s.id === runSpace)?.name;
  const elsewhere =
    runSpaceName !== undefined && runSpace !== spaceId
      ? { name: runSpaceName, current: spaces.find((s) => s.id === spaceId)?.name ?? '' }
      : null;

  // The summary's bookmarks are those of the space organised.
  const showRunSpace = () => {
    if (elsewhere && runSpace) setCurrentSpaceId(runSpace);
  };

  return {
    step,
    spaceId,
    /** The space worked in and the current one, by name, while they differ past the picker. */
    elsewhere,
    showRunSpace,
    outline: space.outline,
    outlineVersion: space.version,
    loadChildren: space.loadChildren,
    loadSubtree,
    selection,
    /** The ids of the selection, listed for the preview only (the picker asks the selection). */
    selectedIds: step === 'preview' && selection ? selection.ids() : NO_IDS,
    selecting,
    toggle,
    selectAll,
    clearAll,
    singleResult,
    twoPhaseResult,
    error: error ?? (leftRunSpace ? spaceGoneWords(leftRunSpace, t).text : null),
    applying,
    /** The space the proposal is for. */
    runSpace,
    /** The space of the proposal is gone: there is nowhere to apply it, nor anything to analyse again. */
    spaceGone: leftRunSpace !== null,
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
