// Large answers (a folder of 20,000 bookmarks is about 10 MB) are fetched and parsed by a worker
// while they arrive, and handed to the page in batches. Taking in such a body holds the page's
// thread for a fifth of a second or more in the browser itself, before any parsing; in a worker
// the page keeps drawing and answering. An answer is cut only between the top-level items of an
// array, so a flat list comes in small batches, but a tree (getBookmarkTree: a few top-level nodes
// with everything beneath them) comes in one message, which the page takes in at once.

import { BadAnswerError } from './errors';
import { announcedLength, cutShort, GATHER, jsonTextReader, SLICE } from './jsonStream';

/** Items per message to the page: a few hundred kilobytes, quick to take in. */
const BATCH = 500;

/** What the worker answers for one request. */
export interface OffThreadAnswer {
  status: number;
  /** The parsed body of a successful answer. */
  value?: unknown;
  /** The body of any other answer, as text (null for 204). */
  text?: string | null;
}

type Message =
  | { id: number; type: 'items'; items: unknown[] }
  | { id: number; type: 'done'; status: number; array?: boolean; value?: unknown; text?: string | null }
  | { id: number; type: 'bad'; status: number; message: string }
  /** The answer came and then failed (a dropped connection, a body cut short). */
  | { id: number; type: 'failed'; message: string }
  /** No answer came. */
  | { id: number; type: 'unreached'; message: string };

/**
 * The worker's whole program; it runs on its own, so it uses only its arguments and the worker's
 * globals. It reads the answer while it arrives and posts the items of a list as they are parsed.
 */
function workerMain(
  batch: number,
  makeReader: typeof jsonTextReader,
  slice: number,
  gather: number,
  lengthOf: typeof announcedLength,
  cut: typeof cutShort,
) {
  const post = (message: unknown) => (self as unknown as Worker).postMessage(message);
  const text = (err: unknown) => (err instanceof Error ? err.message : String(err));
  self.onmessage = async (event: MessageEvent<{ id: number; url: string; headers: Record<string, string> }>) => {
    const { id, url, headers } = event.data;
    let response: Response;
    try {
      response = await fetch(url, { headers });
    } catch (err) {
      post({ id, type: 'unreached', message: text(err) });
      return;
    }
    try {
      if (response.status < 200 || response.status > 299 || response.status === 204 || !response.body) {
        post({ id, type: 'done', status: response.status, text: response.status === 204 ? null : await response.text() });
        return;
      }
      const reader = makeReader(slice, gather);
      const stream = response.body.getReader();
      const decoder = new TextDecoder();
      const announced = lengthOf(response.headers);
      let received = 0;
      const ready: unknown[] = [];
      const send = (all: boolean) => {
        for (const item of reader.take()) ready.push(item);
        while (ready.length >= batch || (all && ready.length > 0)) post({ id, type: 'items', items: ready.splice(0, batch) });
      };
      let answer: ReturnType<typeof reader.end>;
      try {
        for (;;) {
          const { done, value } = await stream.read();
          if (done) break;
          received += value.length;
          reader.push(decoder.decode(value, { stream: true }));
          send(false);
        }
        if (announced !== undefined && received < announced) throw cut(received, announced);
        reader.push(decoder.decode());
        answer = reader.end();
      } catch (err) {
        if (!(err instanceof SyntaxError)) throw err;
        post({ id, type: 'bad', status: response.status, message: err.message });
        return;
      }
      if (!answer.array) {
        post({ id, type: 'done', status: response.status, value: answer.value });
        return;
      }
      send(true);
      post({ id, type: 'done', status: response.status, array: true });
    } catch (err) {
      post({ id, type: 'failed', message: text(err) });
    }
  };
}

interface Waiting {
  items: unknown[];
  resolve: (answer: OffThreadAnswer | 'unavailable' | 'unreached') => void;
  reject: (err: unknown) => void;
}

const canMake = () => typeof Worker !== 'undefined' && typeof Blob !== 'undefined' && typeof URL.createObjectURL === 'function';

let worker: Worker | null = null;
/** Set when a worker cannot be made or cannot reach the server: the page reads for itself. */
let unusable = !canMake();
/** Whether the worker has had any answer from the server: then it can reach it. */
let reached = false;
/** Reads the worker could not send where the page then could. */
let missed = 0;
/**
 * A worker that never reached the server is given up after this many misses: one alone may be a
 * connection that dropped just then and was back for the page's own read.
 */
const MISSES_BEFORE_GIVING_UP = 2;
let nextId = 1;
const waiting = new Map<number, Waiting>();

/** Starts over, with a worker made on the next request if one can be (tests). */
export function resetOffThread(): void {
  worker?.terminate();
  worker = null;
  unusable = !canMake();
  reached = false;
  missed = 0;
  waiting.clear();
}

function start(): Worker | null {
  if (worker || unusable) return worker;
  try {
    const source = `(${workerMain.toString()})(${BATCH}, ${jsonTextReader.toString()}, ${SLICE}, ${GATHER}, ${announcedLength.toString()}, ${cutShort.toString()});`;
    const made = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    made.onmessage = (event: MessageEvent<Message>) => receive(event.data);
    // A worker that cannot run sends no answers: everything asked of it is read by the page.
    made.onerror = () => giveUp(made);
    worker = made;
  } catch {
    unusable = true;
  }
  return worker;
}

function giveUp(which: Worker): void {
  if (worker !== which) return;
  unusable = true;
  worker = null;
  which.terminate();
  for (const [id, w] of waiting) {
    waiting.delete(id);
    w.resolve('unavailable');
  }
}

function receive(message: Message): void {
  if (message.type !== 'unreached') reached = true;
  const w = waiting.get(message.id);
  if (!w) return;
  switch (message.type) {
    case 'items':
      for (const item of message.items) w.items.push(item);
      return;
    case 'done':
      waiting.delete(message.id);
      w.resolve({ status: message.status, value: message.array ? w.items : message.value, text: message.text });
      return;
    case 'bad':
      waiting.delete(message.id);
      w.reject(new BadAnswerError(message.status, message.message));
      return;
    case 'failed':
      // What fetch gives for a connection that failed: this read's error, as it would be the page's.
      waiting.delete(message.id);
      w.reject(new TypeError(message.message));
      return;
    case 'unreached':
      waiting.delete(message.id);
      // A worker that has had answers can reach the server: this one just failed. Until then the
      // page tries for itself, which tells a worker that cannot reach the server from a server
      // that cannot be reached.
      if (reached) w.reject(new TypeError(message.message));
      else w.resolve('unreached');
  }
}

/**
 * GETs `url` in the worker. 'unavailable' when there is no usable worker, 'unreached' when a worker
 * that has never had an answer could not get one: the caller then reads it itself.
 */
export function getOffThread(url: string, headers: Record<string, string>): Promise<OffThreadAnswer | 'unavailable' | 'unreached'> {
  const w = start();
  if (!w) return Promise.resolve('unavailable');
  const id = nextId++;
  return new Promise((resolve, reject) => {
    waiting.set(id, { items: [], resolve, reject });
    w.postMessage({ id, url: new URL(url, location.href).href, headers });
  });
}

/**
 * The worker could not reach the server where the page then did. It gets the next read again; a
 * second miss means it cannot reach the server, and it is not used again.
 */
export function offThreadMissed(): void {
  missed += 1;
  if (missed < MISSES_BEFORE_GIVING_UP) return;
  if (worker) giveUp(worker);
  unusable = true;
}
