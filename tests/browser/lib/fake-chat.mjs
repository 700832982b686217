// The fake OpenAI-compatible chat server of tests/tools as a child process, and the AI settings
// file that points a headless server's data directory at it.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { tempDir } from './harness.mjs';

const REPO = fileURLToPath(new URL('../../../', import.meta.url));

function fakeChatPath() {
  const given = process.env.QV_FAKE_CHAT_SERVER;
  if (given) return given;
  const local = join(REPO, 'build/debug/tests/tools/fake_chat_server/fake_chat_server');
  if (existsSync(local)) return local;
  throw new Error('QV_FAKE_CHAT_SERVER is not set and no debug build of the fake chat server exists');
}

/** A chat-completions answer whose first choice says `content`. */
export function completion(content) {
  return JSON.stringify({
    id: 'chatcmpl-fake',
    object: 'chat.completion',
    created: 0,
    model: 'fake-model',
    choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }],
  });
}

/**
 * Starts the fake server with scripted replies (used in order, then `fallback` for every later
 * request) and resolves with its base URL, the requests it has received so far, and stop().
 */
export async function startFakeChat({ replies = [], fallback } = {}) {
  const dir = await tempDir('qv-fake-chat-');
  const script = join(dir, 'script.json');
  const record = join(dir, 'requests.jsonl');
  const toReply = (r) => (typeof r === 'string' ? { status: 200, body: completion(r) } : r);
  await writeFile(
    script,
    JSON.stringify({ replies: replies.map(toReply), ...(fallback === undefined ? {} : { default: toReply(fallback) }) }),
  );
  // With --watch-stdin it ends when this process goes, whatever happens to the test.
  const child = spawn(fakeChatPath(), ['--script', script, '--record', record, '--watch-stdin'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const port = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once('line', (line) => resolve(Number(line.trim())));
    exited.then((code) => reject(new Error(`fake chat server ended (${code}) before it was ready`)));
  });
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    /** The chat requests received, each { method, path, headers, body } with the body parsed. */
    async requests() {
      const text = await readFile(record, 'utf8').catch(() => '');
      return text
        .split('\n')
        .filter(Boolean)
        .map((line) => {
          const entry = JSON.parse(line);
          return { ...entry, body: JSON.parse(entry.body) };
        });
    },
    async stop() {
      child.stdin.end();
      const kill = setTimeout(() => child.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(kill);
    },
  };
}

/** Writes the AI service settings into a data directory before a server starts on it. */
export async function writeAiSettings(dataDir, { apiUrl, apiKey = 'test-key', modelName = 'fake-model' }) {
  const file = { ai_config: { apiUrl, apiKey, modelName } };
  await writeFile(join(dataDir, 'ai_config.json'), JSON.stringify(file, null, 2), { mode: 0o600 });
}
