import type { TFunction } from 'i18next';
import { Tag } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AnalyticsEvent, trackEvent } from '../../lib/analytics';
import { type FailureWords, requestFailureWords } from '../common/failureWords';
import { FailureNote } from '../common/FailureNote';
import { useLeftSpace } from '../spaces/goneSpace';
import { Button, Modal, TextInput } from '../ui';
import type { RenameTagDialogProps } from './contracts';
import { spaceGoneWords } from './goneWrites';

// The dialog's texts are the same in every language.
const TEXT = {
  title: '重命名标签',
  newName: '新名称',
  placeholder: '输入新的标签名称',
  cancel: '取消',
  confirm: '确定',
  processing: '处理中...',
  close: '关闭',
  empty: '标签名称不能为空',
  taken: '标签名称已存在',
  failed: '重命名失败',
};

/**
 * What a failed rename shows: the server's clash in its fixed form, another refusal as the server
 * put it, and a failure of the connection or the server in the page's words.
 */
export function renameFailureWords(err: unknown, t: TFunction): FailureWords {
  const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  if (message.includes('已存在')) return { text: TEXT.taken };
  return requestFailureWords(err, t, TEXT.failed);
}

export function RenameTagDialog({ open, tagName, spaceId, onClose, onConfirm }: RenameTagDialogProps) {
  const { t } = useTranslation('bookmarks');
  const [name, setName] = useState(tagName);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<FailureWords | null>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const id = useId();
  // The tag's space gone, the name would go nowhere: the dialog says so and renames nothing.
  const left = useLeftSpace(open ? spaceId : null);
  const shown = left ? spaceGoneWords(left, t) : error;

  useEffect(() => {
    if (!open) return;
    setName(tagName);
    setBusy(false);
    setError(null);
  }, [open, tagName]);

  const confirm = async () => {
    if (busy || left) return;
    const next = name.trim();
    if (next === '') {
      setError({ text: TEXT.empty });
      return;
    }
    if (next === tagName) {
      onClose();
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await onConfirm(tagName, next);
      trackEvent(AnalyticsEvent.TAG_RENAMED);
      onClose();
    } catch (err) {
      setError(renameFailureWords(err, t));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      open={open}
      onClose={onClose}
      size="sm"
      closeLabel={TEXT.close}
      icon={
        <span className="flex h-9 w-9 items-center justify-center rounded-full bg-blue-100 text-blue-600 dark:bg-blue-900/40 dark:text-blue-300">
          <Tag aria-hidden className="h-5 w-5" />
        </span>
      }
      title={TEXT.title}
      dismissible={!busy}
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        inputRef.current?.focus();
        inputRef.current?.select();
      }}
      footer={
        <>
          <Button onClick={onClose} disabled={busy}>
            {TEXT.cancel}
          </Button>
          <Button variant="primary" type="submit" form={id} busy={busy} disabled={left !== null}>
            {busy ? TEXT.processing : TEXT.confirm}
          </Button>
        </>
      }
    >
      <form
        id={id}
        noValidate
        className="space-y-1.5"
        onSubmit={(e) => {
          e.preventDefault();
          void confirm();
        }}
      >
        <label htmlFor={`${id}-name`} className="text-sm font-medium text-slate-700 dark:text-slate-200">
          {TEXT.newName}
        </label>
        <TextInput
          ref={inputRef}
          id={`${id}-name`}
          value={name}
          disabled={busy || left !== null}
          invalid={shown !== null}
          placeholder={TEXT.placeholder}
          onChange={(e) => setName(e.target.value)}
        />
        <FailureNote words={shown} className="pt-1" />
      </form>
    </Modal>
  );
}
