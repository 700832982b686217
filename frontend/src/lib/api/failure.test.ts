import { describe, expect, it } from 'vitest';
import { ApiError, TOKEN_NOT_FOUND_MESSAGE, UNAUTHORIZED_MESSAGE, UNKNOWN_ERROR_MESSAGE } from './client';
import { BadAnswerError } from './errors';
import { readFailure } from './failure';

describe('readFailure', () => {
  it.each([
    ['a dropped connection', new TypeError('Failed to fetch'), { kind: 'connection' }],
    ['a body cut short by the connection', new TypeError('network error'), { kind: 'connection' }],
    ["a proxy's HTML page", new BadAnswerError(502, `Unexpected token '<', "<html><bod"... is not valid JSON`), { kind: 'answer', status: 502 }],
    ['a list that ends too soon', new BadAnswerError(200, 'Unexpected end of JSON input'), { kind: 'answer', status: 200 }],
    ['an error answer without a message', new ApiError('UNKNOWN_ERROR', UNKNOWN_ERROR_MESSAGE, 503), { kind: 'answer', status: 503 }],
    ['a stale token', new ApiError('UNAUTHORIZED', UNAUTHORIZED_MESSAGE, 401), { kind: 'expired' }],
    ["the server's own error", new ApiError('NOT_FOUND', 'Folder not found', 404), { kind: 'message', message: 'Folder not found' }],
    ['a tab without a token', new Error(TOKEN_NOT_FOUND_MESSAGE), { kind: 'message', message: TOKEN_NOT_FOUND_MESSAGE }],
    ['a rejection that is no error', { code: 'X' }, { kind: 'unknown' }],
  ])('%s', (_what, err, expected) => {
    expect(readFailure(err)).toEqual(expected);
  });
});
