import { Folder, FolderX } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { LocalApiClient } from '../../lib/api/client';
import { cn, toggled } from '../../lib/utils';
import { useAppSettingsStore } from '../../stores/appSettings';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { type FailureWords, requestFailureWords } from '../common/failureWords';
import { FailureNote } from '../common/FailureNote';
import { Button, Modal, Spinner } from '../ui';
import { spaceGoneLine, spaceWentWith, useLeftSpace } from '../spaces/goneSpace';
import { folderGone, folderGoneWords, isGone, knownFolderTitle, readPageAgain, spaceGoneWords } from './goneWrites';
import { FolderChevron } from './FolderSelect';
import { useFolderChoices } from '../../stores/folderList';
import { folderRowIndent, offeredFolders, visibleFolderRows } from './folderTree';

const ROOT = '';

/** The move dialog: one target folder for every item of the dialog state. */
export function FolderPickerDialog() {
  const { t } = useTranslation('bookmarks');
  // The items, and the space they were chosen in: the move goes there, whatever is current by then.
  const { open, bookmarkIds, spaceId } = useBookmarkViewStore((s) => s.folderPickerDialog);
  const close = useBookmarkViewStore((s) => s.closeFolderPicker);
  const exitEditMode = useBookmarkViewStore((s) => s.exitEditMode);
  const refresh = useAppSettingsStore((s) => s.triggerBookmarkRefresh);
  const left = useLeftSpace(open ? spaceId : null);
  // Once the page has left the items' space there are no folders to read or offer.
  const tree = useFolderChoices(spaceId, open && left === null);
  const [target, setTarget] = useState<string>(ROOT);
  const [opened, setOpened] = useState<Set<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<FailureWords | null>(null);

  useEffect(() => {
    if (!open) return;
    setTarget(ROOT);
    setOpened(new Set());
    setBusy(false);
    setError(null);
  }, [open]);

  // Neither a moved folder nor anything below it can take the items.
  const nodes = useMemo(() => (tree ? offeredFolders(tree, new Set(bookmarkIds)) : []), [tree, bookmarkIds]);
  const rows = visibleFolderRows(nodes, opened);
  const order = [ROOT, ...rows.map((r) => r.node.id)];

  const toggle = (id: string) => setOpened((prev) => toggled(prev, id));

  const move = async () => {
    if (left) return;
    setBusy(true);
    setError(null);
    try {
      // All at once; the dialog waits for every one, and moves that worked stay done when one fails.
      const outcomes = await Promise.allSettled(
        bookmarkIds.map((id) => LocalApiClient.moveBookmark(id, { newParentId: target, spaceId })),
      );
      const failed = bookmarkIds.flatMap((id, i) => {
        const o = outcomes[i];
        return o.status === 'rejected' ? [{ id, err: o.reason as unknown }] : [];
      });
      const moved = bookmarkIds.length - failed.length;
      const gone = failed.filter((f) => isGone(f.err));
      const others = failed.filter((f) => !isGone(f.err));
      if (failed.length === 0 || (others.length === 0 && moved > 0)) {
        trackEvent(AnalyticsEvent.BOOKMARK_MOVED, { count: moved });
        close();
        exitEditMode();
        refresh();
        // The rest went where they were asked: nothing is left for the dialog to do.
        if (gone.length > 0) toast.warning(t('dialogError.someItemsGone', { count: gone.length }));
        return;
      }
      const went = gone.length > 0 ? await spaceWentWith(gone[0].err, spaceId) : null;
      if (went !== null) setError(spaceGoneWords(went, t));
      else if (others.length === 0) await sayGone(gone.length);
      else {
        const words = requestFailureWords(others[0].err, t, t('error.operationFailed'));
        // Move again sends only what neither moved nor went; the dialog says what became of those.
        if (others.length < bookmarkIds.length) {
          useBookmarkViewStore.setState((s) => ({
            folderPickerDialog: { ...s.folderPickerDialog, bookmarkIds: others.map((f) => f.id) },
          }));
          words.done = [
            ...(moved > 0 ? [t('dialogError.partMoved', { count: moved })] : []),
            ...(gone.length > 0 ? [t('dialogError.partGone', { count: gone.length })] : []),
            t('dialogError.moveRest'),
          ];
          refresh();
        }
        setError(words);
      }
    } catch (err) {
      setError(requestFailureWords(err, t, t('error.operationFailed')));
    } finally {
      setBusy(false);
    }
  };

  /**
   * The target folder, or some of the items, were deleted elsewhere: a gone target gives way to the
   * top level, and the page reads everything again (leaving a gone folder it shows).
   */
  const sayGone = async (gone: number) => {
    const title = target === ROOT ? null : knownFolderTitle(target);
    if (target !== ROOT && (await folderGone(target))) {
      setError(folderGoneWords(title, t));
      setTarget(ROOT);
    } else if (bookmarkIds.length === 1) {
      setError({ text: t('dialogError.itemGone') });
    } else {
      setError({ text: t('dialogError.itemsGone', { count: gone }) });
    }
    readPageAgain();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    const at = order.indexOf(target);
    const row = rows.find((r) => r.node.id === target);
    if (e.key === 'ArrowDown') setTarget(order[Math.min(order.length - 1, at + 1)]);
    else if (e.key === 'ArrowUp') setTarget(order[Math.max(0, at - 1)]);
    else if (row?.hasChildren && ((e.key === 'ArrowRight' && !row.open) || (e.key === 'ArrowLeft' && row.open))) toggle(row.node.id);
    else return;
    e.preventDefault();
  };

  const optionClass = (chosen: boolean) =>
    cn(
      'flex cursor-pointer select-none items-center gap-1.5 rounded-md py-1.5 pr-2 text-sm',
      chosen
        ? 'bg-blue-50 font-medium text-blue-700 dark:bg-blue-900/40 dark:text-blue-200'
        : 'text-slate-700 hover:bg-slate-100 dark:text-slate-200 dark:hover:bg-slate-700/60',
    );

  return (
    <Modal
      open={open}
      onClose={close}
      title={t('dialog.moveTo.title')}
      size="sm"
      dismissible={!busy}
      footer={
        <>
          <Button onClick={close} disabled={busy}>
            {t('common:actions.cancel')}
          </Button>
          <Button variant="primary" busy={busy} disabled={tree === null || left !== null} onClick={() => void move()}>
            {busy ? t('common:actions.moving') : t('common:actions.move')}
          </Button>
        </>
      }
    >
      <div
        role="listbox"
        tabIndex={0}
        aria-label={t('dialog.moveTo.selectFolder')}
        aria-activedescendant={tree ? `move-target-${target || 'root'}` : undefined}
        onKeyDown={onKeyDown}
        className="max-h-64 overflow-y-auto rounded-lg border border-slate-200 p-1 outline-none focus-visible:ring-2 focus-visible:ring-blue-500/40 dark:border-slate-700"
      >
        {left ? (
          <div className="flex items-center gap-2 px-3 py-2 text-sm text-slate-500 dark:text-slate-400">
            <FolderX aria-hidden className="h-4 w-4 shrink-0 text-slate-400" />
            {spaceGoneLine(left, t)}
          </div>
        ) : tree === null ? (
          <div role="status" className="flex items-center gap-2 px-3 py-2 text-sm text-slate-500 dark:text-slate-400">
            <Spinner className="h-4 w-4" />
            {t('common:status.loading')}
          </div>
        ) : (
          <>
            <div
              id="move-target-root"
              role="option"
              aria-selected={target === ROOT}
              className={optionClass(target === ROOT)}
              style={{ paddingLeft: folderRowIndent(0) }}
              onClick={() => setTarget(ROOT)}
            >
              <Folder aria-hidden className="h-4 w-4 shrink-0 text-amber-500" />
              <span className="truncate">{t('dialog.folderPicker.root')}</span>
            </div>
            {rows.map(({ node, depth, hasChildren, open: isOpen }) => (
              <div
                key={node.id}
                id={`move-target-${node.id}`}
                role="option"
                aria-selected={target === node.id}
                className={optionClass(target === node.id)}
                style={{ paddingLeft: folderRowIndent(depth) }}
                onClick={() => setTarget(node.id)}
              >
                <FolderChevron show={hasChildren} open={isOpen} onToggle={() => toggle(node.id)} />
                <Folder aria-hidden className="h-4 w-4 shrink-0 text-amber-500" />
                <span className="min-w-0 flex-1 truncate">{node.title}</span>
              </div>
            ))}
          </>
        )}
      </div>
      <FailureNote words={left ? spaceGoneWords(left, t) : error} className="mt-3" />
    </Modal>
  );
}
