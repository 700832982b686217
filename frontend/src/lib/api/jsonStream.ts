// Reads a JSON answer while it arrives, in short steps. A list of 20,000 bookmarks is about 10 MB:
// decoded and parsed in one go that holds a thread for a quarter of a second or more. An answer
// that is an array is cut between its top-level items and parsed a slice at a time as its text
// comes in; any other answer is parsed whole once it has arrived. One item is never cut, so a tree
// (a few top-level nodes with everything beneath them) is parsed a whole top-level node at a time.

/** Text parsed at once, at most, unless one top-level item is longer: it is cut only between them. */
export const SLICE = 256 * 1024;
/** Text gathered before it is looked at, so that small pieces do not each cost a pass. */
export const GATHER = 64 * 1024;
/** Bytes decoded at once, at most. */
const CHUNK = 256 * 1024;
/** How long one step may run before the page gets a turn. */
const STEP_MS = 8;

/**
 * The bytes an answer announced, when they can be counted against it (an encoded body announces its
 * encoded length). Some engines end a body that the connection cut short as if it were whole: fewer
 * bytes than announced is how the cut shows there. It uses nothing from outside itself: a worker
 * runs its source.
 */
export function announcedLength(headers: Headers): number | undefined {
  const length = Number(headers.get('content-length') ?? NaN);
  return Number.isSafeInteger(length) && length >= 0 && !headers.get('content-encoding') ? length : undefined;
}

/** How a connection that ended an answer early fails, whichever engine noticed it. */
export function cutShort(received: number, announced: number): TypeError {
  return new TypeError(`the connection ended after ${received} of ${announced} bytes`);
}

export interface JsonTextReader {
  /** Takes the next piece of the answer's text. */
  push(text: string): void;
  /** The items of an array answer parsed so far and not taken yet. */
  take(): unknown[];
  /** The answer is complete: whether it was an array (its items then all taken or left to take), else its value. */
  end(): { array: true } | { array: false; value: unknown };
}

/**
 * A reader of one JSON answer's text. It checks only what it needs to find the top-level items of
 * an array (strings and nesting); JSON.parse checks the rest, so a damaged answer fails with a
 * SyntaxError as it would have whole. It uses nothing from outside itself: a worker runs its source.
 */
export function jsonTextReader(slice: number, gather: number): JsonTextReader {
  /** Text before the answer is known to be an array, and all of any other answer. */
  let whole = '';
  let isArray: boolean | null = null;
  let items: unknown[] = [];
  /** Text not parsed yet; it begins right after '[' or after the comma that ends a parsed slice. */
  let text = '';
  /** Where scanning goes on in `text`. */
  let pos = 0;
  let depth = 0;
  let inString = false;
  /** Whether a slice has been cut at a comma, so an empty rest is a trailing comma. */
  let cut = false;
  let ended = false;
  /** Text fed and not yet looked at. */
  let gathered: string[] = [];
  let gatheredLength = 0;

  /** Parses the items before `end`; `atComma` when `end` is a comma that more items follow. */
  const parseUpTo = (end: number, atComma: boolean) => {
    const part = text.slice(0, end);
    if (part.trim() === '') {
      if (cut || atComma) throw new SyntaxError('Unexpected token in JSON: an empty item');
    } else {
      const parsed = JSON.parse(`[${part}]`) as unknown[];
      for (const item of parsed) items.push(item);
    }
    if (atComma) {
      cut = true;
      text = text.slice(end + 1);
    }
  };

  const scan = () => {
    let at = pos;
    while (at < text.length) {
      if (inString) {
        const quote = text.indexOf('"', at);
        if (quote < 0) {
          at = text.length;
          break;
        }
        let backslashes = 0;
        for (let i = quote - 1; i >= 0 && text.charCodeAt(i) === 0x5c; i -= 1) backslashes += 1;
        at = quote + 1;
        if (backslashes % 2 === 0) inString = false;
        continue;
      }
      const c = text.charCodeAt(at);
      if (c === 0x22) {
        inString = true;
      } else if (c === 0x7b || c === 0x5b) {
        depth += 1;
      } else if (c === 0x7d || c === 0x5d) {
        if (depth === 0) {
          if (c !== 0x5d) throw new SyntaxError(`Unexpected token '}' in JSON at position ${at}`);
          // The closing bracket of the answer.
          pos = at;
          parseUpTo(at, false);
          ended = true;
          const rest = text.slice(at + 1);
          text = '';
          if (rest.trim() !== '') throw new SyntaxError('Unexpected non-whitespace character after JSON');
          return;
        }
        depth -= 1;
      } else if (c === 0x2c && depth === 0 && at >= slice) {
        // Enough for one slice: parsed now, and the scan goes on in what follows the comma.
        parseUpTo(at, true);
        at = 0;
        continue;
      }
      at += 1;
    }
    pos = at;
  };

  const look = () => {
    const more = gathered.join('');
    gathered = [];
    gatheredLength = 0;
    if (ended) {
      if (more.trim() !== '') throw new SyntaxError('Unexpected non-whitespace character after JSON');
      return;
    }
    text += more;
    scan();
  };

  return {
    push(piece: string) {
      if (isArray === null) {
        whole += piece;
        const first = whole.search(/\S/);
        if (first < 0) return;
        isArray = whole.charCodeAt(first) === 0x5b;
        if (!isArray) return;
        piece = whole.slice(first + 1);
        whole = '';
      } else if (!isArray) {
        whole += piece;
        return;
      }
      gathered.push(piece);
      gatheredLength += piece.length;
      if (gatheredLength >= gather) look();
    },
    take() {
      const taken = items;
      items = [];
      return taken;
    },
    end() {
      if (!isArray) return { array: false, value: JSON.parse(whole) };
      look();
      if (!ended) throw new SyntaxError('Unexpected end of JSON input');
      return { array: true };
    },
  };
}

/** Lets the page draw and handle input before going on (a task of its own, not a microtask). */
function pause(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((resolve) => setTimeout(resolve, 0));
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * The JSON value of a body stream, parsed by the page while it arrives (an array a slice at a time)
 * without holding the page for long. Fails with a SyntaxError on text that is not JSON, and with a
 * TypeError, as fetch does, on a body that the connection cut short of its `announced` length.
 */
export async function readJsonStream<T>(body: ReadableStream<Uint8Array>, announced?: number): Promise<T> {
  const stream = body.getReader();
  const decoder = new TextDecoder();
  const reader = jsonTextReader(SLICE, GATHER);
  const items: unknown[] = [];
  let stepStart = performance.now();
  let received = 0;
  const push = async (text: string) => {
    reader.push(text);
    for (const item of reader.take()) items.push(item);
    if (performance.now() - stepStart > STEP_MS) {
      await pause();
      stepStart = performance.now();
    }
  };
  try {
    for (;;) {
      const { done, value } = await stream.read();
      if (done) break;
      received += value.length;
      for (let at = 0; at < value.length; at += CHUNK) {
        await push(decoder.decode(value.subarray(at, at + CHUNK), { stream: true }));
      }
    }
    await push(decoder.decode());
  } finally {
    stream.releaseLock();
  }
  if (announced !== undefined && received < announced) throw cutShort(received, announced);
  const answer = reader.end();
  if (!answer.array) return answer.value as T;
  for (const item of reader.take()) items.push(item);
  return items as T;
}
