import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, LocalApiClient, UNAUTHORIZED_MESSAGE, resetApiStateForTests } from './client';
import { resetOffThread } from './offThread';

// A worker that runs the program it is given in this thread, with its own fetch: what the page
// receives is what a real worker would post (structured clones, in order, each a task of its own).
const blobs = new Map<string, Blob>();
let workerFetch: ReturnType<typeof vi.fn<(...args: unknown[]) => Promise<Response>>>;
let posted: { type: string }[];

class FakeWorker {
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  private scope: { onmessage?: (event: { data: unknown }) => void; postMessage: (m: { type: string }) => void } = {
    postMessage: (message) => {
      posted.push(message);
      const copy = structuredClone(message);
      setTimeout(() => this.onmessage?.({ data: copy }), 0);
    },
  };
  private ready: Promise<void>;
  constructor(url: string) {
    this.ready = blobs
      .get(url)!
      .text()
      .then((source) => new Function('self', 'fetch', source)(this.scope, (...args: unknown[]) => workerFetch(...args)));
  }
  postMessage(message: unknown) {
    const copy = structuredClone(message);
    void this.ready.then(() => this.scope.onmessage?.({ data: copy }));
  }
  terminate() {}
}

const reply = (status: number, body: string | ReadableStream<Uint8Array> | null) => new Response(body, { status });

/** A body that gives the first half of `text`, then fails as a dropped connection does. */
function halfThenDropped(text: string): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      controller.enqueue(new TextEncoder().encode(text.slice(0, text.length / 2)));
      controller.error(new TypeError('network error'));
    },
  });
}

let pageFetch: ReturnType<typeof vi.fn<(...args: unknown[]) => Promise<Response>>>;

beforeEach(() => {
  resetApiStateForTests();
  window.__QUORVELLINE_API_TOKEN__ = 'tab-token';
  posted = [];
  vi.stubGlobal('Worker', FakeWorker);
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    const url = `blob:test/${blobs.size}`;
    blobs.set(url, blob as Blob);
    return url;
  });
  pageFetch = vi.fn(async () => reply(200, '["from the page"]'));
  vi.stubGlobal('fetch', pageFetch);
  resetOffThread();
});

afterEach(() => {
  delete window.__QUORVELLINE_API_TOKEN__;
  vi.unstubAllGlobals();
  resetOffThread();
});

// About a megabyte: parsed and handed over in several batches while it arrives.
const many = Array.from({ length: 3000 }, (_, i) => ({ id: `b${i}`, title: `Bookmark ${i} ${'about the sea '.repeat(20)}` }));
const few = many.slice(0, 40);

describe('large answers read by a worker', () => {
  it.each([
    ['a long list, in batches', reply(200, JSON.stringify(many)), { value: many }, 'several'],
    ['a short list, in one batch', reply(200, JSON.stringify(few)), { value: few }, 1],
    ['an empty list', reply(200, '[]'), { value: [] }, 0],
    ['an object', reply(200, '{"a":1}'), { value: { a: 1 } }, 0],
    ['no content', reply(204, null), { value: undefined }, 0],
    ['a missing folder', reply(404, '{"code":"NOT_FOUND","message":"Folder not found"}'), { code: 'NOT_FOUND', message: 'Folder not found' }, 0],
    ['a wrong token', reply(401, 'nope'), { code: 'UNAUTHORIZED', message: UNAUTHORIZED_MESSAGE }, 0],
    ['a body that is no JSON', reply(200, 'Failed to read body'), { syntax: 200 }, 0],
    ["a proxy's page in place of the answer", reply(502, '<html><body>Bad Gateway</body></html>'), { syntax: 502 }, 0],
  ])('%s', async (_what, answer, expected, batches) => {
    workerFetch = vi.fn(async () => answer);
    const got = LocalApiClient.getFolderChildren('s1', 'f1');
    if ('value' in expected) await expect(got).resolves.toEqual(expected.value);
    else if ('syntax' in expected) {
      await expect(got).rejects.toBeInstanceOf(SyntaxError);
      // The status stays with the error, to tell the user what came instead.
      await expect(got).rejects.toMatchObject({ status: expected.syntax });
    }
    else await expect(got).rejects.toEqual(expect.objectContaining({ name: 'ApiError', ...expected }));
    if ('code' in expected) await expect(got).rejects.toBeInstanceOf(ApiError);
    // The worker asked with the page's token; the page asked nothing.
    const [url, init] = workerFetch.mock.calls[0] as [string, RequestInit];
    expect(new URL(url).pathname).toBe('/api/folders/f1/children');
    expect((init.headers as Record<string, string>)['X-API-Token']).toBe('tab-token');
    expect(pageFetch).not.toHaveBeenCalled();
    const sent = posted.filter((m) => m.type === 'items').length;
    if (batches === 'several') expect(sent).toBeGreaterThan(1);
    else expect(sent).toBe(batches);
  });

  it('is read by the page when the worker cannot reach the server, and the worker is left alone after a second miss', async () => {
    workerFetch = vi.fn(async () => {
      throw new TypeError('Load failed');
    });
    await expect(LocalApiClient.getFavorites('s1')).resolves.toEqual(['from the page']);
    await expect(LocalApiClient.getBookmarksByTag('s1', 'sea')).resolves.toEqual(['from the page']);
    await expect(LocalApiClient.getFavorites('s1')).resolves.toEqual(['from the page']);
    expect(workerFetch).toHaveBeenCalledTimes(2);
    expect(pageFetch).toHaveBeenCalledTimes(3);
  });

  // A connection that dropped just as the first read went out, and was back for the page's own read.
  it('gives the worker another chance after its very first read found no connection', async () => {
    const answers = [() => Promise.reject(new TypeError('Failed to fetch')), async () => reply(200, '["by the worker"]')];
    workerFetch = vi.fn(() => answers.shift()!());
    await expect(LocalApiClient.getFavorites('s1')).resolves.toEqual(['from the page']);
    await expect(LocalApiClient.getFavorites('s1')).resolves.toEqual(['by the worker']);
    expect(workerFetch).toHaveBeenCalledTimes(2);
    expect(pageFetch).toHaveBeenCalledTimes(1);
    // Once it has had an answer it can reach the server: a later miss is that read's own failure.
    workerFetch = vi.fn(() => Promise.reject(new TypeError('Failed to fetch')));
    await expect(LocalApiClient.getFavorites('s1')).rejects.toBeInstanceOf(TypeError);
    expect(pageFetch).toHaveBeenCalledTimes(1);
  });

  // A worker that has had answers can reach the server: what goes wrong later is that read's own
  // failure, not a reason to read every later list on the page's thread.
  it.each([
    ['whose body is cut in the middle', async () => reply(200, halfThenDropped(JSON.stringify(many)))],
    ['that fails before any answer', () => Promise.reject(new TypeError('Failed to fetch'))],
    // How some engines end a body that the connection cut: early, without an error.
    ['whose body ends before its announced length', async () => new Response('[{"a":1},', { status: 200, headers: { 'content-length': '1000' } })],
  ])('fails a read %s once the worker has had answers, and keeps the worker', async (_what, failing) => {
    const answers = [async () => reply(200, '["first"]'), failing, async () => reply(200, '["third"]')];
    workerFetch = vi.fn(() => answers.shift()!());
    await expect(LocalApiClient.getFavorites('s1')).resolves.toEqual(['first']);
    await expect(LocalApiClient.getFavorites('s1')).rejects.toBeInstanceOf(TypeError);
    await expect(LocalApiClient.getFavorites('s1')).resolves.toEqual(['third']);
    expect(workerFetch).toHaveBeenCalledTimes(3);
    expect(pageFetch).not.toHaveBeenCalled();
  });

  it('keeps the worker when the page cannot reach the server either', async () => {
    workerFetch = vi.fn(async () => {
      throw new TypeError('Failed to fetch');
    });
    pageFetch.mockRejectedValue(new TypeError('Failed to fetch'));
    await expect(LocalApiClient.getFavorites('s1')).rejects.toThrow('Failed to fetch');
    workerFetch = vi.fn(async () => reply(200, '[1]'));
    await expect(LocalApiClient.getFavorites('s1')).resolves.toEqual([1]);
  });
});
