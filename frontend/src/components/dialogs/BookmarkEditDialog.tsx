import { Folder, Link, Sparkles } from 'lucide-react';
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { aiGenerateTitle, aiSuggestTags } from '../../lib/api/aiSuggest';
import { LocalApiClient } from '../../lib/api/client';
import { cn } from '../../lib/utils';
import { useAppSettingsStore } from '../../stores/appSettings';
import { useBookmarkViewStore } from '../../stores/bookmarkView';
import { useFolderChoices } from '../../stores/folderList';
import { selectCurrentSpace, useSpaceStore } from '../../stores/space';
import { type FailureWords, requestFailureWords } from '../common/failureWords';
import { FailureNote } from '../common/FailureNote';
import { Button, Modal, Spinner, TextArea, TextInput } from '../ui';
import { type LeftSpace, spaceWentWith, useLeftSpace } from '../spaces/goneSpace';
import { folderGone, folderGoneWords, isGone, knownFolderTitle, readPageAgain, spaceGoneWords } from './goneWrites';
import { createFields, formProblem, initialForm, moveFields, updateFields, type BookmarkForm } from './bookmarkForm';
import { FolderSelect } from './FolderSelect';
import { folderAndDescendants } from './folderTree';
import { mergeSuggestedTags } from './tagInputLogic';
import { TagInput } from './TagInput';

const Required = () => <span className="ml-0.5 text-red-500">*</span>;

function Label({ htmlFor, children }: { htmlFor?: string; children: React.ReactNode }) {
  return (
    <label htmlFor={htmlFor} className="text-sm font-medium text-slate-700 dark:text-slate-200">
      {children}
    </label>
  );
}

function AiButton({ label, busy, disabled, onClick }: { label: string; busy: boolean; disabled: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      onClick={onClick}
      className={cn(
        'inline-flex h-9 w-9 shrink-0 items-center justify-center rounded-md border border-violet-200 bg-violet-50 text-violet-600 outline-none transition-colors',
        'hover:bg-violet-100 focus-visible:ring-2 focus-visible:ring-violet-500 disabled:cursor-not-allowed disabled:opacity-50',
        'dark:border-violet-800 dark:bg-violet-950/50 dark:text-violet-300 dark:hover:bg-violet-900/60',
      )}
    >
      {busy ? <Spinner className="h-4 w-4" /> : <Sparkles className="h-4 w-4" />}
    </button>
  );
}

/** The add/edit dialog of bookmarks and folders, opened through the bookmark view store. */
export function BookmarkEditDialog() {
  const { t, i18n } = useTranslation('bookmarks');
  const dialog = useBookmarkViewStore((s) => s.addEditDialog);
  const close = useBookmarkViewStore((s) => s.closeAddEditDialog);
  // The space the dialog writes into: the one it was opened in; adding, once that one is gone and
  // the dialog has said so, the space the page went to.
  const [adopted, setAdopted] = useState<string | null>(null);
  const spaceId = adopted ?? dialog.spaceId ?? null;
  const left = useLeftSpace(dialog.open ? spaceId : null);
  const refresh = useAppSettingsStore((s) => s.triggerBookmarkRefresh);

  const [form, setForm] = useState<BookmarkForm>(() => initialForm(dialog));
  const [error, setError] = useState<FailureWords | null>(null);
  const [saving, setSaving] = useState(false);
  const [titleBusy, setTitleBusy] = useState(false);
  const [tagsBusy, setTagsBusy] = useState(false);
  const titleRef = useRef<HTMLInputElement>(null);
  const formId = useId();
  const ids = { title: `${formId}-title`, url: `${formId}-url`, description: `${formId}-description` };

  const editing = dialog.mode === 'edit' ? dialog.editingBookmark : null;
  const editedFolderId = editing?.isFolder ? editing.id : null;
  const tree = useFolderChoices(spaceId, dialog.open && editedFolderId !== null && left === null);
  const excluded = useMemo(
    () => (tree && editedFolderId ? [...folderAndDescendants(tree, editedFolderId)] : []),
    [tree, editedFolderId],
  );

  // Each opening starts from the dialog state; closing leaves the last form in place.
  useEffect(() => {
    if (!dialog.open) return;
    setForm(initialForm(dialog));
    setAdopted(null);
    setError(null);
    setSaving(false);
    setTitleBusy(false);
    setTagsBusy(false);
    // Only a new opening resets the form, not the other members changing underneath.
  }, [dialog.open]);

  const set = <K extends keyof BookmarkForm>(key: K, value: BookmarkForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const isBookmark = form.type === 'bookmark';
  const busy = saving || titleBusy || tagsBusy;

  const save = async () => {
    if (busy || left) return;
    const problem = formProblem(form);
    if (problem) {
      setError({ text: t(`common:${problem}`) });
      return;
    }
    if (!editing && !spaceId) {
      setError({ text: t('error.operationFailed') });
      return;
    }
    setError(null);
    setSaving(true);
    // The folder the item goes into, when that is part of the request.
    let into: string | null = null;
    try {
      if (editing) {
        await LocalApiClient.updateBookmark(editing.id, updateFields(form, editing));
        const move = moveFields(form, editing, spaceId);
        into = move?.newParentId || null;
        if (move) await LocalApiClient.moveBookmark(editing.id, move);
      } else {
        const fields = createFields(form);
        into = fields.parentId ?? null;
        await LocalApiClient.createBookmark(spaceId!, fields);
        if (fields.isFolder) trackEvent(AnalyticsEvent.FOLDER_CREATED);
        else trackEvent(AnalyticsEvent.BOOKMARK_CREATED, { tagCount: fields.tags?.length ?? 0 });
      }
      close();
      refresh();
    } catch (err) {
      if (isGone(err)) await sayGone(err, into);
      else setError(requestFailureWords(err, t, t('error.operationFailed')));
    } finally {
      setSaving(false);
    }
  };

  /**
   * The folder chosen, or the item edited, was deleted elsewhere, or the space with them: the form
   * stays, pointed at a place that is still there, and the page reads everything again (leaving a
   * gone folder it shows, or the gone space).
   */
  const sayGone = async (err: unknown, into: string | null) => {
    const went = await spaceWentWith(err, spaceId);
    if (went !== null) {
      if (!editing) addIntoCurrentSpace(went);
      return;
    }
    const title = into === null ? null : knownFolderTitle(into);
    if (into !== null && (!editing || (await folderGone(into)))) {
      setError(folderGoneWords(title, t));
      // Adding: the top level; editing: where the item is now.
      setForm((f) => ({ ...f, parentId: editing ? editing.parentId : null }));
    } else {
      setError({ text: t('dialogError.itemGone') });
    }
    readPageAgain();
  };

  /**
   * Adding, the dialog's space is gone: it says so, and adding again saves what was typed into the
   * space the page went to, at its top level.
   */
  const addIntoCurrentSpace = (went: LeftSpace) => {
    const current = useSpaceStore.getState();
    setAdopted(current.currentSpaceId);
    setError(spaceGoneWords(went, t, selectCurrentSpace(current)?.name ?? null));
    setForm((f) => ({ ...f, parentId: null }));
  };

  // The page may leave the dialog's space before a write of the dialog finds it gone.
  useEffect(() => {
    if (left && !editing && !saving) addIntoCurrentSpace(left);
    // Only the space going matters; its record is made anew on each render.
  }, [left?.id]);

  const generateTitle = async () => {
    if (form.url.trim() === '') return;
    setError(null);
    setTitleBusy(true);
    try {
      const title = await aiGenerateTitle(form.url, form.title);
      set('title', title);
      trackEvent(AnalyticsEvent.AI_TITLE_GENERATED);
    } catch (err) {
      setError(requestFailureWords(err, t, t('common:error.operationFailed')));
    } finally {
      setTitleBusy(false);
    }
  };

  const suggestTags = async () => {
    if (form.title.trim() === '' && form.url.trim() === '') return;
    setError(null);
    setTagsBusy(true);
    try {
      const language = i18n.resolvedLanguage ?? i18n.language ?? '';
      const suggested = await aiSuggestTags({
        title: form.title,
        url: form.url,
        description: form.description.trim() === '' ? undefined : form.description,
        spaceId,
        locale: language.startsWith('zh') ? 'zh' : 'en',
      });
      // Merged into the names chosen by the time the answer comes, so nothing typed meanwhile is lost.
      setForm((f) => ({ ...f, tags: mergeSuggestedTags(f.tags, suggested) }));
      trackEvent(AnalyticsEvent.AI_TAG_SUGGESTED, { suggestedCount: suggested.length });
    } catch (err) {
      setError(requestFailureWords(err, t, t('common:error.operationFailed')));
    } finally {
      setTagsBusy(false);
    }
  };

  const onFieldEnter = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter' && !e.nativeEvent.isComposing) {
      e.preventDefault();
      void save();
    }
  };

  const title =
    dialog.mode === 'edit' ? t('dialog.editBookmark') : form.type === 'folder' ? t('dialog.addFolder') : t('dialog.addBookmark');

  return (
    <Modal
      open={dialog.open}
      onClose={close}
      title={title}
      dismissible={!saving}
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        titleRef.current?.focus();
      }}
      footer={
        <>
          <Button onClick={close} disabled={saving}>
            {t('common:actions.cancel')}
          </Button>
          <Button variant="primary" type="submit" form={formId} busy={saving} disabled={busy || left !== null}>
            {saving ? t('common:status.processing') : t(dialog.mode === 'edit' ? 'common:actions.save' : 'common:actions.add')}
          </Button>
        </>
      }
    >
      <form
        id={formId}
        noValidate
        className="space-y-4"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        {dialog.mode === 'add' && (
          <div role="radiogroup" className="grid grid-cols-2 gap-2 rounded-lg bg-slate-100 p-1 dark:bg-slate-900">
            {(
              [
                ['bookmark', Link, t('form.bookmark')],
                ['folder', Folder, t('form.folder')],
              ] as const
            ).map(([type, Icon, label]) => (
              <button
                key={type}
                type="button"
                role="radio"
                aria-checked={form.type === type}
                disabled={saving}
                onClick={() => set('type', type)}
                className={cn(
                  'flex h-8 items-center justify-center gap-2 rounded-md text-sm font-medium outline-none transition-colors focus-visible:ring-2 focus-visible:ring-blue-500',
                  form.type === type
                    ? 'bg-white text-blue-700 shadow-sm dark:bg-slate-700 dark:text-blue-200'
                    : 'text-slate-600 hover:text-slate-900 dark:text-slate-400 dark:hover:text-slate-100',
                )}
              >
                <Icon aria-hidden className="h-4 w-4" />
                {label}
              </button>
            ))}
          </div>
        )}

        <div className="space-y-1.5">
          <Label htmlFor={ids.title}>
            {t('form.title')}
            <Required />
          </Label>
          <div className="flex gap-2">
            <TextInput
              ref={titleRef}
              id={ids.title}
              value={form.title}
              disabled={saving}
              placeholder={t('form.placeholder.title')}
              onChange={(e) => set('title', e.target.value)}
              onKeyDown={onFieldEnter}
            />
            {isBookmark && (
              <AiButton
                label={t('ai:title.generate')}
                busy={titleBusy}
                disabled={form.url.trim() === '' || saving}
                onClick={() => void generateTitle()}
              />
            )}
          </div>
        </div>

        {isBookmark && (
          <div className="space-y-1.5">
            <Label htmlFor={ids.url}>
              URL
              <Required />
            </Label>
            <TextInput
              id={ids.url}
              type="url"
              value={form.url}
              disabled={saving}
              placeholder={t('form.placeholder.url')}
              onChange={(e) => set('url', e.target.value)}
              onKeyDown={onFieldEnter}
            />
          </div>
        )}

        <div className="space-y-1.5">
          <Label htmlFor={ids.description}>{t('form.description')}</Label>
          <TextArea
            id={ids.description}
            rows={2}
            className="min-h-0"
            value={form.description}
            disabled={saving}
            placeholder={t('form.placeholder.description')}
            onChange={(e) => set('description', e.target.value)}
          />
        </div>

        <div className="space-y-1.5">
          <div className="flex h-6 items-center justify-between gap-2">
            <Label>{t('form.tags')}</Label>
            {isBookmark && (
              <button
                type="button"
                title={t('ai:tags.suggest')}
                aria-label={t('ai:tags.suggest')}
                disabled={(form.title.trim() === '' && form.url.trim() === '') || tagsBusy || saving}
                onClick={() => void suggestTags()}
                className="inline-flex h-6 w-6 items-center justify-center rounded-md text-violet-600 outline-none hover:bg-violet-50 focus-visible:ring-2 focus-visible:ring-violet-500 disabled:cursor-not-allowed disabled:opacity-50 dark:text-violet-300 dark:hover:bg-violet-950/50"
              >
                {tagsBusy ? <Spinner className="h-3.5 w-3.5" /> : <Sparkles aria-hidden className="h-3.5 w-3.5" />}
              </button>
            )}
          </div>
          <TagInput
            value={form.tags}
            onChange={(tags) => set('tags', tags)}
            placeholder={t('form.placeholder.tags')}
            disabled={saving}
            spaceId={spaceId}
          />
        </div>

        <FolderSelect
          value={form.parentId}
          onChange={(id) => set('parentId', id)}
          excludedIds={excluded}
          disabled={saving}
          spaceId={spaceId}
        />

        <FailureNote words={left ? spaceGoneWords(left, t) : error} />
      </form>
    </Modal>
  );
}
