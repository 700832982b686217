// Journeys through the header's search box against the headless server. The page's clock is
// faked, so the wait before a search runs is stepped by the test rather than slept through.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { useFaultProxy } from './lib/fault-proxy.mjs';
import { useServer } from './lib/journey.mjs';
import { isPaths, isSearch, openSearchPage, rows, search, searchFailure, SEARCH_FAILURES } from './lib/search-box.mjs';
import { seedSpace } from './lib/seed.mjs';

const server = useServer();
const proxy = useFaultProxy(server);

const openPage = (spaceId, options) => openSearchPage(server, spaceId, options);

/** Waits until `condition` holds, checking every 20 ms for at most 10 s. */
async function until(condition, what = 'condition') {
  for (let i = 0; i < 500; i += 1) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`timed out waiting for ${what}`);
}

describe('search box', () => {
  it('sends one search 300 ms after the last key, with the text as typed, the limit and folders', async () => {
    const { spaceId } = await seedSpace(server, [{ title: 'abc one' }, { folder: 'abc folder' }, { title: 'other' }]);
    const { page, searches, paths, box } = await openPage(spaceId);

    await page.keyboard.press('Control+k');
    assert.equal(await box.evaluate((el) => el === document.activeElement), true);
    await box.pressSequentially('abc');
    await page.clock.runFor(299);
    assert.equal(searches.length, 0);
    const answer = page.waitForResponse((r) => isSearch(r.url()));
    await page.clock.runFor(1);
    await answer;
    await rows(page).first().waitFor();
    assert.deepEqual(searches, [{ spaceId, query: 'abc', includeFolders: 'true', limit: '20' }]);
    assert.deepEqual(
      (await rows(page).allTextContents()).map((t) => t.trim()).sort(),
      ['abc folder', 'abc onehttps://example.com/abc%20one'].sort(),
    );
    await until(() => paths.length === 1, 'the paths request');
    assert.equal(paths[0].bookmarkIds.length, 2);

    // Blanks only: nothing is sent, and the list shows nothing to choose.
    await box.fill('');
    await box.pressSequentially('   ');
    await page.clock.runFor(1000);
    // Leading and trailing blanks go as typed; a text that finds nothing asks for no paths.
    await search(page, box, '  abc ');
    await page.getByText('No matching bookmarks found').waitFor();
    assert.deepEqual(
      searches.map((s) => s.query),
      ['abc', '  abc '],
    );
    assert.equal(paths.length, 1);
  });

  it('marks "c++" literally and draws titles as text, never markup', async () => {
    const { spaceId } = await seedSpace(server, [
      { title: 'Learn C++ today', description: 'c++ and C++ again' },
      { title: '<b>c++</b> as markup' },
      { title: 'cxx is not a match' },
    ]);
    const { page, box } = await openPage(spaceId);
    await search(page, box, 'c++');
    await rows(page).nth(1).waitFor();
    assert.equal(await rows(page).count(), 2);
    const marks = await page.getByRole('listbox').locator('mark').allTextContents();
    assert.deepEqual(marks.sort(), ['C++', 'C++', 'c++', 'c++'].sort());
    const markup = rows(page).filter({ hasText: 'as markup' });
    assert.equal(await markup.locator('b').count(), 0);
    assert.match(await markup.innerText(), /<b>c\+\+<\/b> as markup/);
  });

  it('opens a folder with the arrows and Enter from a settings page, and shows where a bookmark lies', async () => {
    const { spaceId, ids } = await seedSpace(server, [
      { folder: 'Work', children: [{ folder: 'Quarterly reports', children: [{ title: 'Quarterly plan' }] }] },
      { title: 'Quarterly at the top' },
    ]);
    const { page, box } = await openPage(spaceId, { path: '/settings/language' });

    await page.keyboard.press('Meta+k');
    await search(page, box, 'quarterly');
    await rows(page).nth(2).waitFor();
    const titles = (await rows(page).locator('div.font-medium').allTextContents()).map((t) => t.trim());
    // The bookmark inside a folder shows its path; only it has the open-location button.
    const inFolder = rows(page).filter({ hasText: 'Quarterly plan' });
    await inFolder.getByText('Work / Quarterly reports').waitFor();
    // The button shows while the pointer is over its row; it is there, hidden, before.
    const locationButtons = rows(page).getByRole('button', { name: 'Open location', includeHidden: true });
    assert.equal(await locationButtons.count(), 1);
    assert.equal(await rows(page).filter({ hasText: 'Quarterly at the top' }).getByRole('button', { includeHidden: true }).count(), 0);

    // The first row is highlighted; walk down to the folder (wrapping past the end if needed).
    const folderAt = titles.indexOf('Quarterly reports');
    await page.keyboard.press('ArrowUp');
    for (let i = 0; i < folderAt + 1; i += 1) await page.keyboard.press('ArrowDown');
    assert.equal(await rows(page).nth(folderAt).getAttribute('aria-selected'), 'true');
    const opened = page.waitForRequest((r) => r.url().includes(`/api/folders/${ids['Quarterly reports']}/children`));
    await page.keyboard.press('Enter');
    await opened;
    assert.equal(new URL(page.url()).pathname, '/');
    assert.equal(await box.inputValue(), '');
    assert.equal(await page.getByRole('listbox').count(), 0);

    // The open-location button shows the bookmark's folder, from another page again.
    await page.getByRole('link', { name: 'Settings' }).click();
    await search(page, box, 'plan');
    const row = rows(page).filter({ hasText: 'Quarterly plan' });
    await row.hover();
    const located = page.waitForRequest((r) => r.url().includes(`/api/folders/${ids['Quarterly reports']}/children`));
    await row.getByRole('button', { name: 'Open location' }).click();
    await located;
    assert.equal(await box.inputValue(), '');
  });

  it('forgets the results of a space when another becomes current, answers still on their way included', async () => {
    const a = await seedSpace(server, [{ folder: 'Travel plans', children: [{ title: 'Train times' }] }], { name: 'Space A' });
    const b = await seedSpace(server, [{ title: 'Travel in B' }], { name: 'Space B' });
    const { page, box, searches } = await openPage(a.spaceId);
    const switchTo = async (name) => {
      await page.getByTestId('space-selector').click();
      await page.getByRole('menuitem', { name }).click();
      await page.getByTestId('space-selector').filter({ hasText: name }).waitFor();
    };
    const listShown = () => page.getByRole('listbox').count();

    await search(page, box, 'travel');
    await rows(page).filter({ hasText: 'Travel plans' }).waitFor();
    await switchTo('Space B');
    await box.focus();
    assert.equal(await box.inputValue(), '');
    assert.equal(await listShown(), 0);

    // An answer for the old space that comes after the switch is dropped too.
    let release;
    const held = new Promise((resolve) => {
      release = resolve;
    });
    await page.route(
      (url) => isSearch(url.href) && url.searchParams.get('spaceId') === b.spaceId,
      async (route) => {
        await held;
        await route.continue();
      },
    );
    // Marks when the page has read the late answer and had a few turns to act on it.
    await page.evaluate((spaceB) => {
      const read = Response.prototype.arrayBuffer;
      Response.prototype.arrayBuffer = async function () {
        const value = await read.call(this);
        if (this.url.includes(`spaceId=${spaceB}`)) {
          const hop = (n) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => (n > 0 ? hop(n - 1) : (window.__lateAnswerRead = true));
            channel.port2.postMessage(0);
          };
          hop(3);
        }
        return value;
      };
    }, b.spaceId);
    const sent = page.waitForRequest((r) => isSearch(r.url()));
    await box.pressSequentially('travel');
    await page.clock.runFor(300);
    await sent;
    await switchTo('Space A');
    release();
    await page.waitForFunction(() => window.__lateAnswerRead === true, undefined, { timeout: 10_000 });
    await box.focus();
    await box.pressSequentially('x');
    await box.fill('');
    assert.equal(await listShown(), 0);

    // Searching again finds the current space's items, and opening the folder shows it with its content.
    await search(page, box, 'travel');
    await rows(page).filter({ hasText: 'Travel plans' }).waitFor();
    assert.equal(await rows(page).filter({ hasText: 'Travel in B' }).count(), 0);
    await rows(page).filter({ hasText: 'Travel plans' }).click();
    await page.locator('[data-testid=bookmark-item]').filter({ hasText: 'Train times' }).waitFor();
    assert.deepEqual(
      searches.map((q) => q.spaceId),
      [a.spaceId, b.spaceId, a.spaceId],
    );
  });

  it('keeps the newer results when an older search answers late', async () => {
    const { spaceId } = await seedSpace(server, [{ title: 'slow result' }, { title: 'fast result' }]);
    const { page, box, paths } = await openPage(spaceId);
    let release;
    const held = new Promise((resolve) => {
      release = resolve;
    });
    await page.route(
      (url) => isSearch(url.href) && url.searchParams.get('query') === 'slow',
      async (route) => {
        await held;
        await route.continue();
      },
    );
    // Marks when the page has read the late answer and had a couple of turns to act on it.
    await page.evaluate(() => {
      const read = Response.prototype.arrayBuffer;
      Response.prototype.arrayBuffer = async function () {
        const value = await read.call(this);
        if (this.url.includes('query=slow')) {
          const hop = (n) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => (n > 0 ? hop(n - 1) : (window.__lateAnswerRead = true));
            channel.port2.postMessage(0);
          };
          hop(3);
        }
        return value;
      };
    });

    const slowSent = page.waitForRequest((r) => isSearch(r.url()));
    await box.pressSequentially('slow');
    await page.clock.runFor(300);
    await slowSent;
    await search(page, box, 'fast');
    await rows(page).filter({ hasText: 'fast result' }).waitFor();
    const pathsBefore = paths.length;

    release();
    await page.waitForFunction(() => window.__lateAnswerRead === true, undefined, { timeout: 10_000 });
    assert.deepEqual(
      (await rows(page).locator('div.font-medium').allTextContents()).map((t) => t.trim()),
      ['fast result'],
    );
    assert.equal(paths.length, pathsBefore);
  });

  it('reports each search with its count, zero included, in the desktop window', async () => {
    const { spaceId } = await seedSpace(server, [{ title: 'counted' }]);
    const { page, box, bridge } = await openPage(spaceId, { desktop: true });
    await search(page, box, 'counted');
    await rows(page).first().waitFor();
    await search(page, box, 'nothing at all');
    await page.getByText('No matching bookmarks found').waitFor();
    const reported = () =>
      bridge
        .callsOf('analytics.track_event')
        .filter((c) => c.name === 'search_performed')
        .map((c) => c.props.results_count);
    // The sends are not awaited by the page; wait (bounded) until both have reached the stand-in.
    await until(() => reported().length >= 2);
    assert.deepEqual(reported(), [1, 0]);
  });

  it('clears with the button, keeps the focus, and closes on Escape', async () => {
    const { spaceId } = await seedSpace(server, [{ title: 'clear me' }]);
    const { page, box } = await openPage(spaceId, { settings: { language: 'zh', theme: 'dark' } });
    assert.equal(await page.getByText('Ctrl', { exact: true }).isVisible(), true);
    await search(page, box, 'clear');
    await rows(page).first().waitFor();
    await page.getByRole('button', { name: '清空' }).click();
    assert.equal(await box.inputValue(), '');
    assert.equal(await box.evaluate((el) => el === document.activeElement), true);
    assert.equal(await page.getByRole('listbox').count(), 0);

    await search(page, box, 'clear');
    await rows(page).first().waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('listbox').count(), 0);
    assert.equal(await box.evaluate((el) => el === document.activeElement), false);
  });

  // The search's read fails as the lists' reads do: the box says so in the same words, never that
  // nothing matched.
  for (const language of ['en', 'zh']) {
    it(`says in ${language} why a search failed, with the way on, and finds again on Retry`, async () => {
      const { spaceId } = await seedSpace(server, [{ title: 'Findable page' }]);
      const words = SEARCH_FAILURES[language];
      const { page, box } = await openSearchPage(proxy, spaceId, { settings: { language } });
      const cases = [
        ['refuse', words.connection, words.retry],
        ['cut', words.connection, words.retry],
        ['html502', words.answer(502), words.retry],
        // A server error that says what it was: told in the page's words, its text only as a detail.
        ['database', `${words.failed}\ndatabase is locked`, words.retry],
      ];
      for (const [fault, text, action] of cases) {
        if (fault === 'database') {
          await page.route(
            (url) => isSearch(url.href),
            (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"code":"DATABASE_ERROR","message":"database is locked"}' }),
            { times: 1 },
          );
        } else {
          proxy.spoil('/api/bookmarks/search', fault, { times: 1 });
        }
        const shown = await searchFailure(page, box, 'findable', text);
        assert.deepEqual(shown, { text, buttons: [action] }, fault);
        assert.equal(await page.getByText(words.noResults).count(), 0, fault);

        // Retry searches again at once, with the text in the box.
        await page.getByRole('button', { name: action }).click();
        await rows(page).filter({ hasText: 'Findable page' }).waitFor();
        assert.equal(await page.getByRole('alert').count(), 0, fault);
      }

      // The app restarted with a new token: only a reload of the page helps.
      proxy.spoil('/api/bookmarks/search', 'staleToken', { times: 1 });
      const shown = await searchFailure(page, box, 'findable', words.expired);
      assert.deepEqual(shown, { text: words.expired, buttons: [words.reload] });
      const loaded = page.waitForEvent('load');
      await page.getByRole('button', { name: words.reload }).click();
      await loaded;
      await page.getByTestId('space-selector').waitFor();
    });
  }
});
