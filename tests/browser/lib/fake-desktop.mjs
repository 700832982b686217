// A scriptable stand-in for the desktop window's bridge. Unlike the static one in harness.mjs,
// every command is answered from the test's own process, so a journey can script answers per
// call (values, sequences, rejections, delays it controls), look at the arguments, and emit events.

/**
 * Installs the bridge into `page` (before it navigates). `handlers` maps a command to either a
 * plain value (the answer to every call) or a function (args, callIndex) that returns or resolves
 * with the answer, or throws / rejects: a thrown `{code, message}` record or text is what the page's
 * call rejects with (an Error becomes its message text). Commands without a handler reject with
 * "Command <name> not found", as the window does for unknown commands.
 */
export async function installScriptedDesktop(page, handlers = {}) {
  const calls = [];
  const table = { ...handlers };
  await page.exposeFunction('__qvFakeInvoke', async (command, args) => {
    const callIndex = calls.filter((c) => c.command === command).length;
    calls.push({ command, args: args ?? null });
    if (!Object.hasOwn(table, command)) return { error: `Command ${command} not found` };
    const handler = table[command];
    try {
      const value = typeof handler === 'function' ? await handler(args ?? null, callIndex) : handler;
      return { value: value === undefined ? null : value };
    } catch (err) {
      return { error: err instanceof Error ? err.message : err };
    }
  });
  await page.addInitScript(() => {
    const listeners = new Map();
    window.__fakeDesktop = {
      listenerCount: (event) => listeners.get(event)?.size ?? 0,
      emit(event, payload) {
        for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
      },
    };
    window.__QUORVELLINE_DESKTOP__ = Object.freeze({
      invoke(command, args) {
        return window.__qvFakeInvoke(command, args ?? null).then((answer) =>
          Object.hasOwn(answer, 'error') ? Promise.reject(answer.error) : answer.value,
        );
      },
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(handler);
        return Promise.resolve(() => listeners.get(event).delete(handler));
      },
    });
  });
  return {
    calls,
    /** The arguments of every call of one command, in order. */
    callsOf: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    /** Replaces (or adds) the answer of a command from now on. */
    set(command, handler) {
      table[command] = handler;
    },
    /** Sends a desktop event to the page, once the page listens to it. */
    async emit(event, payload) {
      await page.waitForFunction((name) => window.__fakeDesktop?.listenerCount(name) > 0, event, { timeout: 10_000 });
      await page.evaluate(([name, data]) => window.__fakeDesktop.emit(name, data), [event, payload]);
    },
  };
}

/** Answers in turn; the last answer repeats. Items may be values or functions like a handler. */
export function sequence(...answers) {
  return (args, callIndex) => {
    const answer = answers[Math.min(callIndex, answers.length - 1)];
    return typeof answer === 'function' ? answer(args, callIndex) : answer;
  };
}

/** A rejection with the error record a failed command carries. */
export function rejectWith(code, message) {
  return () => {
    throw { code, message };
  };
}

/** A promise the test settles itself, to hold a command's answer until a chosen moment. */
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/**
 * A command whose every call waits until the test answers it: `call(i)` resolves with the i-th
 * call ({ args, resolve, reject }) once it has been made.
 */
export function held() {
  const calls = [];
  let notify = () => {};
  return {
    handler(args) {
      const answer = deferred();
      calls.push({ args, resolve: answer.resolve, reject: answer.reject });
      notify();
      return answer.promise;
    },
    async call(i, timeout = 30_000) {
      const deadline = Date.now() + timeout;
      while (calls.length <= i) {
        const left = deadline - Date.now();
        if (left <= 0) throw new Error(`call ${i} never came (${calls.length} made)`);
        await new Promise((resolve) => {
          const timer = setTimeout(resolve, left);
          notify = () => {
            clearTimeout(timer);
            resolve();
          };
        });
      }
      return calls[i];
    },
    get count() {
      return calls.length;
    },
  };
}

/** The answers every desktop page needs to start: the token, the app info and quiet analytics. */
export function baseDesktopAnswers(server, extra = {}) {
  return {
    get_api_token: server.token,
    get_app_info: { name: 'Quorvelline', version: '1.9.5', description: '', isDev: false, httpPort: server.port },
    'analytics.track_event': null,
    ...extra,
  };
}
