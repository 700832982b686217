import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test/fake-bridge';
import {
  ApiError,
  LocalApiClient,
  TOKEN_NOT_FOUND_MESSAGE,
  UNAUTHORIZED_MESSAGE,
  getApiBase,
  getApiToken,
  handleResponse,
  initApiBase,
  pagePort,
  prefetchSpaces,
  resetApiStateForTests,
} from './client';

function reply(status: number, body?: string) {
  return new Response(status === 204 ? null : (body ?? ''), { status });
}

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  resetApiStateForTests();
  window.__QUORVELLINE_API_TOKEN__ = 'tab-token';
  fetchMock = vi.fn(async () => reply(200, '[]'));
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  delete window.__QUORVELLINE_API_TOKEN__;
  delete window.__QUORVELLINE_DESKTOP__;
  vi.unstubAllGlobals();
});

function lastRequest() {
  const [url, init] = fetchMock.mock.calls.at(-1) as [string, RequestInit];
  return { url: new URL(url), init, headers: init.headers as Record<string, string> };
}

describe('response rules', () => {
  it.each([
    ['204 yields no value', reply(204), { value: undefined }],
    ['200 yields the parsed body', reply(200, '{"a":[1,2]}'), { value: { a: [1, 2] } }],
    ['401 ignores any body', reply(401, '{"code":"X","message":"Y"}'), { code: 'UNAUTHORIZED', message: UNAUTHORIZED_MESSAGE, status: 401 }],
    ['401 with a body that is no JSON', reply(401, 'nope'), { code: 'UNAUTHORIZED', message: UNAUTHORIZED_MESSAGE, status: 401 }],
    ['404 carries the server code and message', reply(404, '{"code":"NOT_FOUND","message":"Bookmark not found"}'), { code: 'NOT_FOUND', message: 'Bookmark not found', status: 404 }],
    ['500 without members', reply(500, '{}'), { code: 'UNKNOWN_ERROR', message: 'Unknown error', status: 500 }],
    ['400 with empty members', reply(400, '{"code":"","message":""}'), { code: 'UNKNOWN_ERROR', message: 'Unknown error', status: 400 }],
    ['500 whose body is a JSON array', reply(500, '[1]'), { code: 'UNKNOWN_ERROR', message: 'Unknown error', status: 500 }],
    ['302 is outside 200 to 299', reply(302, '{"code":"MOVED"}'), { code: 'MOVED', message: 'Unknown error', status: 302 }],
  ])('%s', async (_what, response, expected) => {
    // The same whether the answer is parsed whole or while it arrives.
    const copy = response.clone();
    for (const [answer, inSteps] of [[response, false], [copy, true]] as const) {
      await expectAnswer(handleResponse(answer, inSteps), expected);
    }
  });

  async function expectAnswer(result: Promise<unknown>, expected: { value?: unknown; code?: string; message?: string; status?: number }) {
    if ('value' in expected) {
      await expect(result).resolves.toEqual(expected.value);
    } else {
      const err = await result.catch((e: unknown) => e);
      expect(err).toBeInstanceOf(ApiError);
      expect(err).toMatchObject({ name: 'ApiError', ...expected });
    }
  }

  it.each([
    ['an error status', 400, 'Failed to read body', false],
    ["a proxy's page", 502, '<html><body>Bad Gateway</body></html>', false],
    ['a success status', 200, 'Failed to read body', false],
    ['a success status, read while it arrives', 200, 'Failed to read body', true],
    ['a success status, cut short while it arrives', 200, '[{"id":"a"},{"id"', true],
  ])('a body that is no JSON fails with the parser error and its status on %s', async (_what, status, body, inSteps) => {
    const err = await handleResponse(reply(status, body), inSteps).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(SyntaxError);
    expect(err).toMatchObject({ status });
  });

  // Some engines end a body that the connection cut as if it were whole: only its length tells.
  it.each([
    ['read whole', false, 200],
    ['read while it arrives', true, 200],
    ['of an error status', false, 500],
  ])('a body shorter than its announced length fails as a dropped connection does, %s', async (_what, inSteps, status) => {
    const cut = new Response('[{"id":"a"},{"id"', { status, headers: { 'content-length': '4000' } });
    await expect(handleResponse(cut, inSteps)).rejects.toBeInstanceOf(TypeError);
    // A body of its announced length is read as ever.
    const whole = new Response('[1]', { status: 200, headers: { 'content-length': '3' } });
    await expect(handleResponse(whole, inSteps)).resolves.toEqual([1]);
  });
});

describe('requests', () => {
  it('leaves out null and undefined query members and writes booleans and numbers as text', async () => {
    await LocalApiClient.searchBookmarks('s1', { query: 'a b', includeFolders: false, limit: 20, parentId: null });
    const { url } = lastRequest();
    expect(url.pathname).toBe('/api/bookmarks/search');
    expect([...url.searchParams]).toEqual([
      ['spaceId', 's1'],
      ['query', 'a b'],
      ['includeFolders', 'false'],
      ['limit', '20'],
    ]);
  });

  it.each([
    ['GET', () => LocalApiClient.getAllTags('s1'), undefined],
    ['POST', () => LocalApiClient.toggleFavorite('b1'), '{}'],
    ['PATCH', () => LocalApiClient.updateBookmark('b1', { title: 'T' }), '{"title":"T"}'],
    ['DELETE', () => LocalApiClient.deleteBookmark('b1'), undefined],
    ['POST without a body', () => LocalApiClient.post('/x'), undefined],
  ])('%s carries the token and the JSON content type', async (_what, call, body) => {
    await call();
    const { init, headers } = lastRequest();
    expect(headers).toEqual({ 'Content-Type': 'application/json', 'X-API-Token': 'tab-token' });
    expect(init.body).toBe(body);
  });

  it.each([
    ['root children', () => LocalApiClient.getFolderChildren('s1', null), '/api/folders/root/children?space_id=s1'],
    ['folder children', () => LocalApiClient.getFolderChildren('s1', 'f1'), '/api/folders/f1/children?space_id=s1'],
    ['the whole tree', () => LocalApiClient.getBookmarkTree('s1', null), '/api/bookmarks/tree?space_id=s1'],
    ['a subtree', () => LocalApiClient.getBookmarkTree('s1', 'r'), '/api/bookmarks/tree?space_id=s1&root_id=r'],
    ['the folders', () => LocalApiClient.getBookmarkTree('s1', null, { foldersOnly: true }), '/api/bookmarks/tree?space_id=s1&folders_only=true'],
    ['the bookmark counts', () => LocalApiClient.getFolderBookmarkCounts('s1'), '/api/folders/bookmark-counts?space_id=s1'],
    ['bookmarks with folders', () => LocalApiClient.getAllBookmarks('s1', true), '/api/bookmarks?space_id=s1&include_folders=true'],
    ['by tag', () => LocalApiClient.getBookmarksByTag('s1', 'c++ & co'), '/api/bookmarks/by-tag?space_id=s1&tag=c%2B%2B+%26+co'],
  ])('%s', async (_what, call, expected) => {
    await call();
    const { url } = lastRequest();
    expect(url.pathname + url.search).toBe(expected);
  });

  it.each([
    ['read', () => LocalApiClient.getBookmark('a/b?c#d'), '/api/bookmarks/a%2Fb%3Fc%23d'],
    ['children', () => LocalApiClient.getFolderChildren('s1', 'x/../y'), '/api/folders/x%2F..%2Fy/children'],
    ['move', () => LocalApiClient.moveBookmark('a b', {}), '/api/bookmarks/a%20b/move'],
    ['favourite', () => LocalApiClient.toggleFavorite('%2F'), '/api/bookmarks/%252F/favorite'],
    ['tag', () => LocalApiClient.updateTag('s1', 't/1', {}), '/api/bookmarks/tags/t%2F1'],
    ['space', () => LocalApiClient.deleteSpace('s?1'), '/api/spaces/s%3F1'],
  ])('puts the id of %s into one path segment', async (_what, call, path) => {
    fetchMock.mockImplementation(async () => reply(200, '{}'));
    await call();
    expect(lastRequest().url.pathname).toBe(path);
  });

  it('hands the spaces asked for before the first render to the first reader only', async () => {
    fetchMock.mockImplementation(async () => reply(200, '[{"id":"s1"}]'));
    prefetchSpaces();
    const first = await LocalApiClient.fetchSpaces();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(first).toEqual([{ id: 's1' }]);
    await LocalApiClient.fetchSpaces();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('sends the space id with the fields it creates and changes', async () => {
    fetchMock.mockImplementation(async () => reply(200, '{}'));
    await LocalApiClient.createBookmark('s1', { title: 'T', url: 'https://a.example', isFolder: false });
    expect(JSON.parse(lastRequest().init.body as string)).toEqual({ title: 'T', url: 'https://a.example', isFolder: false, spaceId: 's1' });
    await LocalApiClient.updateTag('s1', 't1', { color: '' });
    expect(lastRequest().url.pathname).toBe('/api/bookmarks/tags/t1');
    expect(JSON.parse(lastRequest().init.body as string)).toEqual({ color: '', spaceId: 's1' });
  });

  it('unwraps the answers that come inside a member', async () => {
    fetchMock.mockResolvedValueOnce(reply(200, '{"deleted":3}'));
    await expect(LocalApiClient.batchDeleteBookmarks(['a', 'b', 'c'])).resolves.toBe(3);
    fetchMock.mockResolvedValueOnce(reply(200, '{"paths":{"a":[{"id":"f","title":"F"}]}}'));
    await expect(LocalApiClient.getBookmarkPaths(['a'])).resolves.toEqual({ a: [{ id: 'f', title: 'F' }] });
    expect(JSON.parse(lastRequest().init.body as string)).toEqual({ bookmarkIds: ['a'] });
  });

  it('asks nothing for the paths of no bookmarks', async () => {
    await expect(LocalApiClient.getBookmarkPaths([])).resolves.toEqual({});
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('token', () => {
  it('fails every call in a tab without a token, and finds one written later', async () => {
    delete window.__QUORVELLINE_API_TOKEN__;
    await expect(LocalApiClient.fetchSpaces()).rejects.toThrow(TOKEN_NOT_FOUND_MESSAGE);
    window.__QUORVELLINE_API_TOKEN__ = '';
    await expect(getApiToken()).rejects.toThrow(TOKEN_NOT_FOUND_MESSAGE);
    expect(fetchMock).not.toHaveBeenCalled();
    window.__QUORVELLINE_API_TOKEN__ = 'late';
    await expect(getApiToken()).resolves.toBe('late');
  });

  it('holds the first token for the life of the page', async () => {
    await getApiToken();
    window.__QUORVELLINE_API_TOKEN__ = 'other';
    await expect(getApiToken()).resolves.toBe('tab-token');
  });

  it('comes from the desktop app in its window, not from the page', async () => {
    const bridge = installFakeBridge({ get_api_token: () => 'ipc-token' });
    await LocalApiClient.fetchSpaces();
    expect(lastRequest().headers['X-API-Token']).toBe('ipc-token');
    await LocalApiClient.fetchSpaces();
    expect(bridge.calls.filter((c) => c.command === 'get_api_token')).toHaveLength(1);
  });
});

describe('API address', () => {
  it.each([
    ['19530', 19530],
    ['', 19528],
    ['not-a-port', 19528],
  ])('a tab on port "%s" uses %d', (port, expected) => {
    expect(pagePort({ port })).toBe(expected);
  });

  it('follows the page port in a tab, always on 127.0.0.1', async () => {
    await initApiBase();
    expect(getApiBase()).toBe(`http://127.0.0.1:${window.location.port || 19528}/api`);
  });

  it('follows the desktop app, not the page, in its window', async () => {
    installFakeBridge({ get_app_info: () => ({ name: 'Quorvelline', version: '1.9.5', httpPort: 20111, isDev: false, description: '' }) });
    await initApiBase();
    expect(getApiBase()).toBe('http://127.0.0.1:20111/api');
  });

  it.each([
    ['the command fails', () => { throw { code: 'X', message: 'no' }; }],
    ['the port is unusable', () => ({ httpPort: 'x' })],
  ])('keeps the default when %s', async (_what, handler) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    installFakeBridge({ get_app_info: handler });
    await initApiBase();
    expect(getApiBase()).toBe('http://127.0.0.1:19528/api');
  });
});
