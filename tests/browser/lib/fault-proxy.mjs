// A proxy on 127.0.0.1 in front of the headless server that spoils chosen answers the way a broken
// network or a misbehaving proxy in between would. A page opened through it talks to the API
// through it too (the page's own port is its API port). Every answer closes its connection, so a
// spoiled one is never a kept-alive connection that the browser would quietly try again on.
import http from 'node:http';
import { after, afterEach, before } from 'node:test';

/**
 * What the proxy can do to an answer:
 *   cut         the server's answer, its body stopping halfway (the length still says all of it)
 *   refuse      the connection closed before any answer
 *   html502     a proxy's error page: 502, text/html
 *   html200     an HTML page with status 200 (a login page of some network in between)
 *   staleToken  the request reaches the server with another token, as from a page of an earlier run
 */
export const FAULTS = ['cut', 'refuse', 'html502', 'html200', 'staleToken'];

const HTML = '<html><body><h1>Bad Gateway</h1><p>The upstream server did not answer.</p></body></html>';

/** Starts a proxy for `server` (anything with a `port`, read at every request: it may restart). */
export async function startFaultProxy(server) {
  const rules = [];
  const hits = [];

  function forward(req, headers, answer) {
    const upstream = http.request(
      {
        host: '127.0.0.1',
        port: server.port,
        method: req.method,
        path: req.url,
        headers: { ...headers, host: `127.0.0.1:${server.port}`, connection: 'close' },
        agent: false,
      },
      answer,
    );
    upstream.on('error', () => req.socket.destroy());
    req.pipe(upstream);
  }

  function plainHeaders(headers) {
    const out = { ...headers };
    for (const name of ['connection', 'keep-alive', 'transfer-encoding']) delete out[name];
    return { ...out, connection: 'close' };
  }

  const proxy = http.createServer((req, res) => {
    const path = new URL(req.url, 'http://proxy').pathname;
    const rule = rules.find((r) => r.method === req.method && r.path === path && r.times > 0);
    const fault = rule?.fault;
    if (rule) {
      rule.times -= 1;
      hits.push({ path, fault });
    }
    switch (fault) {
      case 'refuse':
        req.socket.destroy();
        return;
      case 'html502':
      case 'html200':
        res.writeHead(fault === 'html502' ? 502 : 200, { 'content-type': 'text/html', connection: 'close' });
        res.end(HTML);
        return;
      case 'cut':
        forward(req, req.headers, (answer) => {
          const parts = [];
          answer.on('data', (part) => parts.push(part));
          answer.on('end', () => {
            const body = Buffer.concat(parts);
            res.writeHead(answer.statusCode, { ...plainHeaders(answer.headers), 'content-length': body.length });
            res.write(body.subarray(0, Math.floor(body.length / 2)), () => res.socket?.destroy());
          });
        });
        return;
      default: {
        const headers = fault === 'staleToken' ? { ...req.headers, 'x-api-token': '0'.repeat(64) } : req.headers;
        forward(req, headers, (answer) => {
          res.writeHead(answer.statusCode, plainHeaders(answer.headers));
          answer.pipe(res);
        });
      }
    }
  });
  await new Promise((resolve, reject) => {
    proxy.once('error', reject);
    proxy.listen(0, '127.0.0.1', resolve);
  });
  const { port } = proxy.address();
  return {
    port,
    url: (path = '/') => `http://127.0.0.1:${port}${path}`,
    /**
     * Spoils the next `times` requests of `path` (an API path such as /api/spaces) with `fault`: GETs,
     * unless another method is given.
     */
    spoil(path, fault, { times = Infinity, method = 'GET' } = {}) {
      if (!FAULTS.includes(fault)) throw new Error(`no such fault: ${fault}`);
      rules.unshift({ path, fault, times, method });
    },
    /** Lets every answer through again. */
    mend() {
      rules.length = 0;
    },
    /** The spoiled requests so far: { path, fault }. */
    hits,
    async close() {
      proxy.closeAllConnections();
      await new Promise((resolve) => proxy.close(resolve));
    },
  };
}

/**
 * Registers the hooks of a proxy for the whole file in front of `server` (from useServer): started
 * before the first journey, mended after each, closed at the end. What is returned reads through to
 * the running proxy.
 */
export function useFaultProxy(server) {
  let started;
  before(async () => {
    started = await startFaultProxy(server);
  });
  afterEach(() => started?.mend());
  after(() => started?.close());
  const running = () => {
    if (!started) throw new Error('the fault proxy of these journeys is not running');
    return started;
  };
  return {
    url: (path) => running().url(path),
    spoil: (path, fault, options) => running().spoil(path, fault, options),
    mend: () => running().mend(),
    get hits() {
      return running().hits;
    },
  };
}
