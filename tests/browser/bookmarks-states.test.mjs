// Journeys of the bookmarks page: edit mode, the recent list's limit, failed loads told in the
// page's language, and the refresh when the desktop app reports a saved bookmark.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { baseDesktopAnswers, installScriptedDesktop } from './lib/fake-desktop.mjs';
import { useFaultProxy } from './lib/fault-proxy.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { LOOKS, setLook, shoot } from './lib/looks.mjs';
import { manyBookmarks, seedInto, seedSpace } from './lib/seed.mjs';
import {
  LIBRARY,
  expectBreadcrumb,
  isPath,
  item,
  list,
  listFailure,
  sidebar,
  tagRow,
  treeRow,
  waitForTitles,
} from './lib/bookmarks-page.mjs';

const server = useServer();
const proxy = useFaultProxy(server);

const ROOT_LIST = '/api/folders/root/children';

// What the list says on each failure, in each language.
const FAILURES = {
  connection: {
    en: 'The connection to Quorvelline was lost while the bookmarks were loading.',
    zh: '加载书签时与 Quorvelline 的连接中断了。',
  },
  answer: {
    en: (status) => `The bookmarks could not be read: an unexpected answer came back (HTTP ${status}).`,
    zh: (status) => `无法读取书签：收到了意外的应答（HTTP ${status}）。`,
  },
  expired: {
    en: 'Quorvelline has restarted since this page was opened. Reload the page to go on.',
    zh: '打开此页面后 Quorvelline 已重新启动，请重新加载页面后继续。',
  },
};
const ACTIONS = { en: { retry: 'Retry', reload: 'Reload page' }, zh: { retry: '重试', reload: '重新加载页面' } };
// What the sidebar says when the space's folders could not be read.
const FOLDERS_CUT = {
  en: 'The connection to Quorvelline was lost while the folders were loading.',
  zh: '加载文件夹时与 Quorvelline 的连接中断了。',
};
const TREE = '/api/bookmarks/tree';
// What the page says below the path when the open folder's own read fails.
const PATH_WORDS = {
  en: {
    root: 'All Bookmarks',
    expand: 'Expand',
    cut: 'The connection was lost while the path was loading.',
    server: 'The path could not be read.',
    expired: FAILURES.expired.en,
    ...ACTIONS.en,
  },
  zh: {
    root: '全部书签',
    expand: '展开',
    cut: '加载路径时连接中断了。',
    server: '无法读取路径。',
    expired: FAILURES.expired.zh,
    ...ACTIONS.zh,
  },
};
const LOCKED = { status: 500, contentType: 'application/json', body: '{"code":"DATABASE_ERROR","message":"database is locked"}' };

async function openPage(spaceId, { desktop = false } = {}) {
  const page = await newPage({ spaceId });
  const bridge = desktop ? await installScriptedDesktop(page, baseDesktopAnswers(server)) : null;
  await page.goto(server.url('/'));
  return { page, bridge };
}

describe('bookmarks page states', () => {
  it('selects in edit mode and Cancel leaves it with nothing selected', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    const { page } = await openPage(spaceId);
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);

    await page.getByRole('button', { name: 'Edit' }).click();
    const count = page.getByTestId('selection-count');
    assert.equal(await count.innerText(), '0 selected');
    assert.equal(await page.getByRole('button', { name: 'Move to...' }).isDisabled(), true);
    assert.equal(await item(page, ids.A).getAttribute('draggable'), 'false');

    await item(page, ids['Top one']).click();
    await item(page, ids.A).getByRole('checkbox').click();
    assert.equal(await count.innerText(), '2 selected');
    assert.equal(await count.locator('strong').innerText(), '2');
    assert.equal(await item(page, ids['Top one']).getAttribute('aria-selected'), 'true');
    assert.equal(await page.getByRole('button', { name: 'Move to...' }).isDisabled(), false);
    await item(page, ids['Top one']).click();
    assert.equal(await count.innerText(), '1 selected');
    await item(page, ids['Top one']).click();

    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Edit' }).click();
    assert.equal(await count.innerText(), '0 selected');
    assert.equal(await item(page, ids['Top one']).getAttribute('aria-selected'), 'false');
  });

  it('ends the recent list with the limit line at 100 items, not at 99', async () => {
    for (const [n, line] of [
      [100, true],
      [99, false],
    ]) {
      const { spaceId } = await seedSpace(server, manyBookmarks(n, 'Recent'));
      const { page } = await openPage(spaceId);
      await sidebar(page).getByRole('button', { name: /Recently Added/ }).click();
      await expectBreadcrumb(page, 'Recently Added');
      await page.getByTestId('bookmark-item').first().waitFor();
      assert.equal(await list(page).getByText('Showing a maximum of 100 records').count(), line ? 1 : 0, `${n} items`);
      await page.context().close();
    }
  });

  it("shows a failed load with the server's message and loads again on Retry", async () => {
    const { spaceId } = await seedSpace(server, LIBRARY);
    const page = await newPage({ spaceId });
    let refused = 0;
    await page.route((url) => url.pathname === '/api/folders/root/children', async (route) => {
      if (refused > 0) return route.continue();
      refused += 1;
      return route.fulfill({ status: 500, contentType: 'application/json', body: '{"code":"DATABASE_ERROR","message":"database is locked"}' });
    });
    await page.goto(server.url('/'));
    await page.getByRole('alert').filter({ hasText: 'database is locked' }).waitFor();
    // The sidebar still has its data.
    await page.getByTestId('favorites-badge').filter({ hasText: '1' }).waitFor();

    const again = page.waitForRequest(isPath('/api/folders/root/children'));
    await page.getByRole('button', { name: 'Retry' }).click();
    await again;
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);
    assert.equal(await page.getByRole('alert').count(), 0);
  });

  it('tells a cut body, an HTML error page and an HTML page in place of the list in words of the page language, with Retry', async () => {
    const { spaceId } = await seedSpace(server, LIBRARY);
    const cases = [
      ['cut', FAILURES.connection],
      ['html502', { en: FAILURES.answer.en(502), zh: FAILURES.answer.zh(502) }],
      ['html200', { en: FAILURES.answer.en(200), zh: FAILURES.answer.zh(200) }],
    ];
    for (const [fault, texts] of cases) {
      for (const language of ['en', 'zh']) {
        proxy.spoil(ROOT_LIST, fault);
        const page = await newPage({ spaceId, settings: { language } });
        await page.goto(proxy.url('/'));
        const shown = await listFailure(page, texts[language]);
        assert.deepEqual(shown, { text: texts[language], buttons: [ACTIONS[language].retry] }, `${fault} in ${language}`);

        proxy.mend();
        await page.getByRole('button', { name: ACTIONS[language].retry }).click();
        await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);
        await page.context().close();
      }
    }
  });

  it('says in the page language that the folders could not be read when their reads are cut, and reads them on Retry', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    for (const language of ['en', 'zh']) {
      const hits = proxy.hits.length;
      proxy.spoil(TREE, 'cut');
      const page = await newPage({ spaceId, settings: { language } });
      await page.goto(proxy.url('/'));
      await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);
      const said = sidebar(page).getByRole('alert').filter({ hasText: FOLDERS_CUT[language] });
      await said.waitFor({ timeout: 15_000 });
      assert.deepEqual(await said.locator('..').getByRole('button').allInnerTexts(), [ACTIONS[language].retry], language);
      // A dropped connection is tried once more by itself before the sidebar says anything.
      assert.ok(proxy.hits.slice(hits).filter((h) => h.path === TREE).length >= 2, language);
      assert.equal(await treeRow(page, ids.A).count(), 0);

      proxy.mend();
      await sidebar(page).getByRole('button', { name: ACTIONS[language].retry }).click();
      await treeRow(page, ids.A).waitFor();
      assert.equal(await sidebar(page).getByRole('alert').count(), 0, language);
      await page.context().close();
    }

    // Cut once: the second read by itself brings the folders, and nothing is said.
    proxy.spoil(TREE, 'cut', { times: 1 });
    const page = await newPage({ spaceId });
    await page.goto(proxy.url('/'));
    await treeRow(page, ids.Solo).waitFor({ timeout: 15_000 });
    assert.equal(await sidebar(page).getByRole('alert').count(), 0);
  });

  it('a click on All Bookmarks after the folders failed to come reads them again', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    proxy.spoil(TREE, 'html502');
    const page = await newPage({ spaceId });
    await page.goto(proxy.url('/'));
    await sidebar(page).getByRole('alert').filter({ hasText: 'HTTP 502' }).waitFor({ timeout: 15_000 });
    proxy.mend();
    const again = page.waitForRequest(isPath(TREE));
    await sidebar(page).getByRole('button', { name: 'All Bookmarks' }).click();
    await again;
    await treeRow(page, ids.A).waitFor();
  });

  for (const language of ['en', 'zh']) {
    it(`keeps the path of the open folder in ${language} when its own read fails on a click of its row, says why below it, and reads it again on Retry`, async () => {
      const words = PATH_WORDS[language];
      const { spaceId, ids } = await seedSpace(server, LIBRARY);
      const page = await newPage({ spaceId, settings: { language } });
      await page.goto(proxy.url('/'));
      await treeRow(page, ids.A).getByRole('button', { name: words.expand }).click();
      await treeRow(page, ids.B).click();
      const path = `${words.root} / A / B`;
      await expectBreadcrumb(page, path);
      await waitForTitles(page, ['Deep note']);
      const strip = page.getByTestId('path-failure');

      // B's own read fails each way.
      const folderRead = `/api/bookmarks/${ids.B}`;
      for (const [fault, said, button] of [
        ['cut', words.cut, words.retry],
        ['server', `${words.server} database is locked`, words.retry],
        ['staleToken', words.expired, words.reload],
      ]) {
        if (fault === 'server') {
          await page.route((url) => url.pathname === folderRead, (route) => route.fulfill(LOCKED), { times: 1 });
        } else {
          proxy.spoil(folderRead, fault, { times: 1 });
        }
        await treeRow(page, ids.B).click();
        await strip.getByRole('alert').filter({ hasText: said }).waitFor({ timeout: 10_000 });
        assert.equal((await strip.getByRole('alert').innerText()).trim(), said, fault);
        assert.deepEqual(await strip.getByRole('button').allInnerTexts(), [button], fault);
        await expectBreadcrumb(page, path);
        // The list and the sidebar stay on the folder too.
        await waitForTitles(page, ['Deep note']);
        assert.equal(await page.locator(`[data-row-id="${ids.B}"]`).getAttribute('aria-selected'), 'true', fault);
        if (fault !== 'staleToken') {
          // Its answer is awaited, so the next fault is not served to it.
          const answered = page.waitForResponse((r) => new URL(r.url()).pathname === folderRead);
          await strip.getByRole('button', { name: button }).click();
          await answered;
          await strip.waitFor({ state: 'detached' });
          await expectBreadcrumb(page, path);
        }
      }
    });
  }

  it('with the server stopped, a click on the open folder says so once, for the path and the list, and a Retry or a click once it is back reads both again', async () => {
    const { spaceId, ids } = await seedSpace(server, LIBRARY);
    const page = await newPage({ spaceId });
    await page.goto(server.url('/'));
    await treeRow(page, ids.A).click();
    await waitForTitles(page, ['B', 'In A']);
    await expectBreadcrumb(page, 'All Bookmarks / A');
    const strip = page.getByTestId('path-failure');
    for (const recover of ['Retry', 'a click on the folder']) {
      await server.stop();
      const pathRead = page.waitForEvent('requestfailed', (r) => new URL(r.url()).pathname === `/api/bookmarks/${ids.A}`);
      await treeRow(page, ids.A).click();
      const said = await listFailure(page, FAILURES.connection.en);
      assert.deepEqual(said.buttons, ['Retry'], recover);
      // The path's read failed in the same outage: the list's notice says it for both.
      await pathRead;
      await page.waitForTimeout(200);
      assert.equal(await strip.count(), 0, recover);
      assert.equal(await page.getByRole('alert').count(), 1, recover);
      await expectBreadcrumb(page, 'All Bookmarks / A');

      await server.restart({ sameToken: true });
      if (recover === 'Retry') {
        await page.getByRole('alert').filter({ hasText: FAILURES.connection.en }).locator('..').getByRole('button', { name: 'Retry' }).click();
      } else {
        await treeRow(page, ids.A).click();
      }
      await waitForTitles(page, ['B', 'In A']);
      await expectBreadcrumb(page, 'All Bookmarks / A');
      await page.waitForTimeout(200);
      assert.equal(await page.getByRole('alert').count(), 0, recover);
      assert.equal(await strip.count(), 0, recover);
    }
  });

  it('shows the failed list in both themes and both languages', async () => {
    const { spaceId } = await seedSpace(server, LIBRARY);
    const page = await newPage({ spaceId });
    await page.goto(proxy.url('/'));
    const states = [
      ['list-error-connection', 'cut', FAILURES.connection],
      ['list-error-answer', 'html502', { en: FAILURES.answer.en(502), zh: FAILURES.answer.zh(502) }],
      ['list-error-expired', 'staleToken', FAILURES.expired],
    ];
    for (const [screen, fault, texts] of states) {
      proxy.mend();
      proxy.spoil(ROOT_LIST, fault);
      for (const look of LOOKS) {
        await setLook(page, look);
        await listFailure(page, texts[look.language]);
        // The sidebar still shows what it read.
        await page.getByTestId('favorites-badge').filter({ hasText: '1' }).waitFor();
        await shoot(page, screen, look);
      }
    }
  });

  it('a saved-bookmark event from the desktop reloads tree, list, count and tags in place', async () => {
    const { spaceId, ids, api } = await seedSpace(server, LIBRARY);
    const { page, bridge } = await openPage(spaceId, { desktop: true });
    await waitForTitles(page, ['A', 'Solo', 'Top one', 'Top two']);
    await treeRow(page, ids.A).click();
    await waitForTitles(page, ['B', 'In A']);
    await page.getByTitle('详细视图').click();

    // What the browser extension would have saved meanwhile.
    const added = await seedInto(api, spaceId, ids.A, [{ title: 'Saved by the host', tags: ['fresh'], favorite: true }]);
    await seedInto(api, spaceId, null, [{ folder: 'New top folder' }], added);
    await bridge.emit('native-host-event', { type: 'bookmark_added', timestamp: Date.now() });

    await waitForTitles(page, ['B', 'In A', 'Saved by the host']);
    await treeRow(page, added['New top folder']).waitFor();
    await tagRow(page, 'fresh').waitFor();
    await page.getByTestId('favorites-badge').filter({ hasText: '2' }).waitFor();
    // Same context, same mode, same document.
    await expectBreadcrumb(page, 'All Bookmarks / A');
    assert.equal(await list(page).getAttribute('data-mode'), 'detail');
  });
});
