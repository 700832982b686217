// The frame most journey files share: one headless server for the whole file, and every browser
// context a journey opened closed when it ends, whether it passed or not.
import { after, afterEach, before } from 'node:test';
import { closeContexts, completeOnboarding, launchBrowser, removeTemps, startServer } from './harness.mjs';
import { selectSpace } from './seed.mjs';

/**
 * Registers the file's hooks and returns its server. The server starts before the first journey,
 * then `seed()` fills it, if given (in the same hook: the runner does not wait for one top-level
 * `before` to end before it starts the next). What is returned reads through to the running server
 * (`url()`, `token`, `port`, `dataDir`), so the file can hold it from the top level and hand it to
 * seeds and helpers.
 */
export function useServer({ seed } = {}) {
  let started;
  before(async () => {
    started = await startServer();
    await seed?.();
  });
  after(async () => {
    await started?.stop();
    await removeTemps();
  });
  afterEach(closeContexts);
  const running = () => {
    if (!started) throw new Error('the server of these journeys is not running');
    return started;
  };
  return {
    get port() {
      return running().port;
    },
    get token() {
      return running().token;
    },
    get dataDir() {
      return running().dataDir;
    },
    url: (path) => running().url(path),
    /** Stops the server (the app gone from under the page); `restart()` brings it back. */
    async stop() {
      await running().stop();
    },
    /**
     * Stops the server, unless it is stopped already, and starts it again on its port and data dir:
     * with a new token, as the app restarts, or with the same one (`sameToken`), as a server the page
     * lost for a while and finds again.
     */
    async restart({ sameToken = false } = {}) {
      const { port, dataDir, token } = running();
      await started.stop();
      started = await startServer({ port, dataDir, token: sameToken ? token : undefined });
    },
  };
}

/**
 * A page in a fresh browser context, closed after the journey: the first run is done unless
 * `onboarded` is false (with `settings` stored), and `spaceId`, if given, is the current space.
 */
export async function newPage({ locale, settings, spaceId, onboarded = true } = {}) {
  const context = await launchBrowser({ locale });
  const page = context.pages()[0];
  if (onboarded) await page.addInitScript(completeOnboarding, settings);
  if (spaceId) await page.addInitScript(selectSpace, spaceId);
  return page;
}
