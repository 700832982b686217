import { Trans } from 'react-i18next';

/**
 * One of the texts that mark a number with <strong>: built as React elements by the translation
 * library, never inserted as HTML. Meant for numeric values only.
 */
export function StrongText({ i18nKey, count }: { i18nKey: string; count: number }) {
  return <Trans i18nKey={i18nKey} values={{ count }} components={{ strong: <strong className="font-semibold" /> }} />;
}
