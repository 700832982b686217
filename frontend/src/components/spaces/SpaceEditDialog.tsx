import { useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { isSpaceGone, LocalApiClient } from '../../lib/api/client';
import { cn } from '../../lib/utils';
import { useSpaceStore } from '../../stores/space';
import { type FailureWords, requestFailureWords } from '../common/failureWords';
import { FailureNote } from '../common/FailureNote';
import { Button, Modal, TextInput } from '../ui';
import { leaveGoneSpace } from './goneSpace';
import { NEW_SPACE_COLOR, NEW_SPACE_ICON, SPACE_COLORS, SPACE_ICONS } from './spaceChoices';

const sectionLabel = 'block text-sm font-medium text-slate-700 dark:text-slate-200';

/** Creates a space (none given) or edits the one given by the store. */
export function SpaceEditDialog() {
  const { t } = useTranslation('spaces');
  const open = useSpaceStore((s) => s.editDialogOpen);
  const editing = useSpaceStore((s) => s.editingSpace);
  const close = useSpaceStore((s) => s.closeEditDialog);
  const addSpace = useSpaceStore((s) => s.addSpace);
  const updateSpaceInList = useSpaceStore((s) => s.updateSpaceInList);
  const manageOpen = useSpaceStore((s) => s.manageDialogOpen);

  const [name, setName] = useState('');
  const [icon, setIcon] = useState<string>(NEW_SPACE_ICON);
  const [color, setColor] = useState<string>(NEW_SPACE_COLOR);
  const [error, setError] = useState<FailureWords | null>(null);
  const [saving, setSaving] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);
  const formId = useId();

  useEffect(() => {
    if (!open) return;
    setName(editing?.name ?? '');
    setIcon(editing?.icon || NEW_SPACE_ICON);
    setColor(editing?.color || NEW_SPACE_COLOR);
    setError(null);
    setSaving(false);
  }, [open, editing]);

  const save = async () => {
    if (saving) return;
    const trimmed = name.trim();
    if (trimmed === '') {
      setError({ text: t('error.nameRequired') });
      return;
    }
    setSaving(true);
    setError(null);
    try {
      if (editing) {
        const updated = await LocalApiClient.updateSpace(editing.id, { name: trimmed, icon, color });
        updateSpaceInList(editing.id, updated);
        trackEvent(AnalyticsEvent.SPACE_UPDATED);
      } else {
        const created = await LocalApiClient.createSpace({ name: trimmed, icon, color });
        addSpace(created);
        trackEvent(AnalyticsEvent.SPACE_CREATED);
      }
      close();
    } catch (err) {
      if (editing && isSpaceGone(err)) {
        const { name } = leaveGoneSpace(editing.id);
        setError({ text: name === null ? t('gone.unnamed') : t('gone.named', { name }) });
      } else {
        setError(requestFailureWords(err, t, t('error.failed')));
      }
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={close}
      stacked={manageOpen}
      title={t(editing ? 'dialog.edit.title' : 'dialog.create.title')}
      dismissible={!saving}
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        nameRef.current?.focus();
      }}
      footer={
        <>
          <Button onClick={close} disabled={saving}>
            {t('common:actions.cancel')}
          </Button>
          <Button variant="primary" type="submit" form={formId} busy={saving}>
            {saving ? t('common:status.processing') : t(editing ? 'common:actions.save' : 'common:actions.create')}
          </Button>
        </>
      }
    >
      <form
        id={formId}
        noValidate
        className="space-y-5"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <div className="space-y-1.5">
          <label htmlFor={`${formId}-name`} className={sectionLabel}>
            {t('form.name')}
            <span className="ml-0.5 text-red-500">*</span>
          </label>
          <TextInput
            ref={nameRef}
            id={`${formId}-name`}
            value={name}
            disabled={saving}
            placeholder={t('form.placeholder.name')}
            onChange={(e) => setName(e.target.value)}
          />
        </div>

        <div className="space-y-2">
          <span className={sectionLabel}>{t('form.icon')}</span>
          <div role="radiogroup" aria-label={t('form.icon')} className="grid grid-cols-6 gap-2">
            {SPACE_ICONS.map((choice) => (
              <button
                key={choice}
                type="button"
                role="radio"
                aria-checked={icon === choice}
                aria-label={choice}
                disabled={saving}
                onClick={() => setIcon(choice)}
                className={cn(
                  'flex h-10 items-center justify-center rounded-lg border text-xl outline-none transition-colors focus-visible:ring-2 focus-visible:ring-blue-500',
                  icon === choice
                    ? 'border-blue-500 bg-blue-50 ring-1 ring-blue-500 dark:border-blue-400 dark:bg-blue-900/30 dark:ring-blue-400'
                    : 'border-slate-200 hover:bg-slate-50 dark:border-slate-700 dark:hover:bg-slate-700/50',
                )}
              >
                {choice}
              </button>
            ))}
          </div>
        </div>

        <div className="space-y-2">
          <span className={sectionLabel}>{t('form.color')}</span>
          <div role="radiogroup" aria-label={t('form.color')} className="flex flex-wrap gap-3">
            {SPACE_COLORS.map((choice) => (
              <button
                key={choice.color}
                type="button"
                role="radio"
                aria-checked={color === choice.color}
                aria-label={choice.label}
                title={choice.label}
                disabled={saving}
                onClick={() => setColor(choice.color)}
                className={cn(
                  'h-7 w-7 rounded-full outline-none ring-offset-2 transition-transform hover:scale-110 focus-visible:ring-2 focus-visible:ring-blue-500 dark:ring-offset-slate-800',
                  color === choice.color && 'ring-2 ring-slate-400 dark:ring-slate-300',
                )}
                style={{ backgroundColor: choice.color }}
              />
            ))}
          </div>
        </div>

        <div className="space-y-2">
          <span className={sectionLabel}>{t('form.preview')}</span>
          <div
            data-testid="space-preview"
            className="flex items-center gap-3 overflow-hidden rounded-lg border border-slate-200 bg-slate-50 py-2.5 pl-0 pr-3 dark:border-slate-700 dark:bg-slate-900"
          >
            <span className="h-8 w-1 shrink-0 rounded-r" style={{ backgroundColor: color }} />
            <span className="text-xl">{icon}</span>
            <span className="min-w-0 truncate font-medium" style={{ color }}>
              {name.trim() || t('form.unnamed')}
            </span>
          </div>
        </div>

        <FailureNote words={error} />
      </form>
    </Modal>
  );
}
