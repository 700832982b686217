// Shared pieces of the browser journeys: the headless server as a child process, Debian's
// Chromium through playwright-core, and a stand-in for the desktop window's bridge.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

// playwright-core is a dependency of the front-end; resolve it from there.
const require = createRequire(new URL('../../../frontend/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const REPO = fileURLToPath(new URL('../../../', import.meta.url));

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

/** The server binary: given by CTest, else the debug build of this tree. */
export function headlessServerPath() {
  const given = process.env.QV_HEADLESS_SERVER;
  if (given) return given;
  const local = join(REPO, 'build/debug/tests/tools/headless_server/quorvelline_headless_server');
  if (existsSync(local)) return local;
  throw new Error('QV_HEADLESS_SERVER is not set and no debug build of the headless server exists');
}

export function randomToken() {
  return [...crypto.getRandomValues(new Uint8Array(32))].map((b) => b.toString(16).padStart(2, '0')).join('');
}

const temps = [];

export async function tempDir(prefix) {
  const dir = await mkdtemp(join(tmpdir(), prefix));
  temps.push(dir);
  return dir;
}

export async function removeTemps() {
  await Promise.all(temps.splice(0).map((d) => rm(d, { recursive: true, force: true })));
}

/**
 * Starts the headless server and resolves once it has printed its port. `port` 0 lets it pick one.
 * The same data dir can be handed to a later start, as a restart of the app would reuse it.
 */
export async function startServer({ port = 0, dataDir, token = randomToken() } = {}) {
  dataDir ??= await tempDir('qv-browser-data-');
  const child = spawn(headlessServerPath(), ['--data-dir', dataDir, '--token', token, '--port', String(port)], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const firstLine = new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve(line.trim()));
    exited.then(({ code, signal }) => reject(new Error(`headless server ended (${code ?? signal}) before it was ready: ${stderr}`)));
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), 30_000);
  let line;
  try {
    line = await firstLine;
  } finally {
    clearTimeout(timer);
  }
  const realPort = Number(line);
  if (!Number.isInteger(realPort) || realPort <= 0) {
    child.kill('SIGKILL');
    throw new Error(`headless server printed "${line}" instead of its port`);
  }
  return {
    port: realPort,
    token,
    dataDir,
    url: (path = '/') => `http://127.0.0.1:${realPort}${path}`,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const kill = setTimeout(() => child.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(kill);
    },
  };
}

// One Chromium per test process: starting it is the slowest step of a journey, and a fresh
// context per journey isolates storage, cookies and permissions just as a fresh profile would.
let sharedBrowser;
let openContexts = 0;
const liveContexts = new Set();
let idleClose;

function browserProcess() {
  clearTimeout(idleClose);
  idleClose = undefined;
  if (!sharedBrowser) {
    const launching = chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
    // Only this browser's own end forgets it: an idle one may end after the next was launched,
    // and forgetting that one would leave it running and the test process with it.
    const forget = () => {
      if (sharedBrowser === launching) sharedBrowser = undefined;
    };
    sharedBrowser = launching;
    launching.then((b) => b.on('disconnected', forget), forget);
  }
  return sharedBrowser;
}

// When the last journey has closed its context the browser goes too, unless another journey
// starts at once; without this the open browser would keep the test process alive.
function contextClosed() {
  openContexts -= 1;
  if (openContexts > 0 || !sharedBrowser) return;
  const closing = sharedBrowser;
  idleClose = setTimeout(() => {
    if (sharedBrowser === closing) sharedBrowser = undefined;
    closing.then((b) => b.close()).catch(() => {});
  }, 1000);
}

/**
 * A fresh browser context (its own storage) with one page open; the English UI unless a locale
 * is given. Close it when the journey ends.
 */
export async function launchBrowser({ locale = 'en-US' } = {}) {
  const browser = await browserProcess();
  openContexts += 1;
  let context;
  try {
    context = await browser.newContext({ locale, viewport: { width: 1200, height: 800 } });
    liveContexts.add(context);
    context.once('close', () => {
      liveContexts.delete(context);
      contextClosed();
    });
    await context.newPage();
  } catch (err) {
    if (context) await context.close().catch(() => {});
    else contextClosed();
    throw err;
  }
  return context;
}

/** Closes every context still open, whoever opened it: the end of a journey. */
export async function closeContexts() {
  await Promise.all([...liveContexts].map((context) => context.close()));
}

/** Where journeys leave screenshots for people to look at. */
export async function artifactDir() {
  const dir = process.env.QV_BROWSER_ARTIFACTS ?? join(tmpdir(), 'qv-browser-artifacts');
  await mkdir(dir, { recursive: true });
  return dir;
}

/**
 * Runs in the page before its scripts: a frozen bridge object like the desktop window's, whose
 * commands answer from `answers`, plus `window.__fakeDesktop` to look at calls and emit events.
 */
export function installFakeDesktop(answers) {
  const calls = [];
  const listeners = new Map();
  window.__fakeDesktop = {
    calls,
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
  };
  window.__QUORVELLINE_DESKTOP__ = Object.freeze({
    invoke(command, args) {
      calls.push({ command, args: args ?? null });
      if (Object.hasOwn(answers, command)) return Promise.resolve(answers[command]);
      return Promise.reject(`Command ${command} not found`);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return Promise.resolve(() => listeners.get(event).delete(handler));
    },
  });
}

/** Marks the first run as done before the page loads, for journeys that start in the shell. */
export function completeOnboarding(state = {}) {
  if (localStorage.getItem('quorvelline-settings') === null) {
    localStorage.setItem(
      'quorvelline-settings',
      JSON.stringify({
        state: {
          theme: 'light',
          sidebarCollapsed: false,
          displayModePreferences: { folder: 'list', favorites: 'list', tag: 'list', 'recently-added': 'list' },
          language: 'en',
          hasCompletedOnboarding: true,
          ...state,
        },
        version: 0,
      }),
    );
  }
}
