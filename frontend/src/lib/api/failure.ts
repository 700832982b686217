import { ApiError, UNKNOWN_ERROR_MESSAGE } from './client';
import { BadAnswerError } from './errors';

/** What went wrong with a read, in the terms a user can be told. */
export type ReadFailure =
  /** The connection failed before the whole answer had come. */
  | { kind: 'connection' }
  /** Something answered, but not with what the app sends (an HTML error page, a list that ends too soon). */
  | { kind: 'answer'; status: number }
  /** The token of the page is not the app's (the app has restarted since the page was loaded). */
  | { kind: 'expired' }
  /** A failure that says itself what happened: the server's message, a missing token. */
  | { kind: 'message'; message: string }
  | { kind: 'unknown' };

export function readFailure(err: unknown): ReadFailure {
  if (err instanceof ApiError) {
    if (err.code === 'UNAUTHORIZED') return { kind: 'expired' };
    if (err.message === UNKNOWN_ERROR_MESSAGE && err.status !== undefined) return { kind: 'answer', status: err.status };
    return { kind: 'message', message: err.message };
  }
  if (err instanceof BadAnswerError) return { kind: 'answer', status: err.status };
  // fetch, and the read of a body, fail with a TypeError when the connection does.
  if (err instanceof TypeError) return { kind: 'connection' };
  if (err instanceof Error && err.message) return { kind: 'message', message: err.message };
  return { kind: 'unknown' };
}
