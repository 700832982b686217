import type { TFunction } from 'i18next';
import { ApiError, isSpaceGone, UNKNOWN_ERROR_MESSAGE } from '../../lib/api/client';
import { type ReadFailure, readFailure } from '../../lib/api/failure';

/**
 * What a failure tells the user: words in the page's language, the server's own text at most as a
 * detail, and whether only a reload of the page can help.
 */
export interface FailureWords {
  text: string;
  detail?: string;
  /** What the request did get done before it failed, one sentence a line. */
  done?: string[];
  /** The page's token is gone for good (the app has restarted): a retry would send it again. */
  reload?: boolean;
}

/** The words for a failed read of one kind of thing (the bookmarks, the folders, a search). */
export interface ReadTexts {
  connectionLost: string;
  unexpectedAnswer: (status: number) => string;
  failed: string;
}

export function readFailureWords(failure: ReadFailure, texts: ReadTexts, t: TFunction): FailureWords {
  switch (failure.kind) {
    case 'expired':
      return { text: t('bookmarks:listError.sessionExpired'), reload: true };
    case 'connection':
      return { text: texts.connectionLost };
    case 'answer':
      return { text: texts.unexpectedAnswer(failure.status) };
    case 'message':
      return { text: texts.failed, detail: failure.message };
    default:
      return { text: texts.failed };
  }
}

/** The words of a failed read of bookmarks: the list's, which the search shares. */
export function bookmarksReadTexts(t: TFunction, failed: string): ReadTexts {
  return {
    connectionLost: t('bookmarks:listError.connectionLost'),
    unexpectedAnswer: (status) => t('bookmarks:listError.unexpectedAnswer', { status }),
    failed,
  };
}

/**
 * The words of a request that a dialog sent. The server refusing what was asked (a name taken, a
 * folder that cannot take the item) says in its own message what to change, and shows as it is;
 * anything else is told in the page's words, with `failed` where the server said what went wrong.
 */
export function requestFailureWords(err: unknown, t: TFunction, failed: string): FailureWords {
  // The server says this one in Chinese alone; the page has words of its own for it.
  if (isSpaceGone(err)) return { text: t('spaces:gone.unnamed') };
  if (
    err instanceof ApiError &&
    err.code !== 'UNAUTHORIZED' &&
    err.status !== undefined &&
    err.status < 500 &&
    err.message !== UNKNOWN_ERROR_MESSAGE
  ) {
    return { text: err.message };
  }
  const texts: ReadTexts = {
    connectionLost: t('common:failure.connectionLost'),
    unexpectedAnswer: (status) => t('common:failure.unexpectedAnswer', { status }),
    failed,
  };
  return readFailureWords(readFailure(err), texts, t);
}
