// Journeys of the page as the desktop window runs it, with a stand-in bridge instead of the window.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { installFakeDesktop } from './lib/harness.mjs';
import { newPage, useServer } from './lib/journey.mjs';

const server = useServer();

async function openDesktopPage() {
  const page = await newPage();
  await page.addInitScript(installFakeDesktop, {
    get_api_token: server.token,
    get_app_info: { name: 'Quorvelline', version: '1.9.5', description: '', isDev: false, httpPort: server.port },
    'analytics.track_event': null,
  });
  return page;
}

const isRootChildren = (r) => r.url().includes('/api/folders/root/children');

describe('desktop window', () => {
  it('takes the token and the port from the desktop app and reports the launch', async () => {
    const page = await openDesktopPage();
    const tokens = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname.startsWith('/api/')) tokens.push(r.headers()['x-api-token']);
    });
    // The served page carries a token too; the desktop window must use the one it asks for.
    await page.route('**/*', async (route) => {
      const response = await route.fetch();
      const type = response.headers()['content-type'] ?? '';
      if (!type.startsWith('text/html')) return route.fulfill({ response });
      const body = (await response.text()).replace(server.token, 'stale-page-token');
      return route.fulfill({ response, body });
    });
    const loaded = page.waitForRequest(isRootChildren);
    await page.goto(server.url('/'));
    await loaded;
    // The page loads several things at once; let the ones still in the route finish quietly.
    await page.unrouteAll({ behavior: 'ignoreErrors' });
    assert.deepEqual(new Set(tokens), new Set([server.token]));

    // The page's first reads may leave before the shell's effects report the launch.
    await page.waitForFunction(() =>
      window.__fakeDesktop.calls.some((c) => c.command === 'analytics.track_event' && c.args.name === 'app_launched'),
    );
    const calls = await page.evaluate(() => window.__fakeDesktop.calls);
    const commands = calls.map((c) => c.command);
    assert.ok(commands.includes('get_app_info'));
    assert.equal(commands.filter((c) => c === 'get_api_token').length, 1);
    const launches = calls.filter((c) => c.command === 'analytics.track_event' && c.args.name === 'app_launched');
    assert.equal(launches.length, 1);
  });

  it('reloads the bookmarks when the native host reports an added bookmark, and only then', async () => {
    const page = await openDesktopPage();
    let loads = 0;
    page.on('request', (r) => {
      if (isRootChildren(r)) loads += 1;
    });
    const first = page.waitForRequest(isRootChildren);
    await page.goto(server.url('/'));
    await first;
    await page.waitForFunction(() => window.__fakeDesktop.listenerCount('native-host-event') === 1);
    const before = loads;

    await page.evaluate(() => window.__fakeDesktop.emit('native-host-event', { type: 'folder_changed', timestamp: 1 }));
    const reload = page.waitForRequest(isRootChildren);
    await page.evaluate(() => window.__fakeDesktop.emit('native-host-event', { type: 'bookmark_added', timestamp: 2 }));
    await reload;
    // Both events were handled in order; only the second one may have caused a load.
    await page.getByTestId('bookmark-list').waitFor({ state: 'attached' });
    assert.equal(loads, before + 1);
  });
});
