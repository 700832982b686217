// The lists of folders (the sidebar, the dialogs' folder select and move list, the organise picker)
// show what the space's whole tree holds, while the pages read the folders without their bookmarks,
// one read shared by all of these lists; they read them again where another client may have changed
// them: with the bookmarks page's list, and as a chooser opens.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { expectBreadcrumb, item, sidebar, treeRow, waitForTitles } from './lib/bookmarks-page.mjs';
import { openAdd, contextAction, dialog, openBookmarksPage, selectInEditMode } from './lib/dialogs-page.mjs';
import { useServer } from './lib/journey.mjs';
import { openOrganize, pickerOutline, row as pickerRow, seedQuickly } from './lib/organize-page.mjs';
import { manyBookmarks, seedSpace } from './lib/seed.mjs';

const server = useServer();

// Folders at three levels, an empty one, a folder holding only a folder, bookmarks between them and
// one folder long enough that the picker draws only part of it.
async function seedLibrary() {
  const seeded = await seedSpace(server, [
    { title: 'top one' },
    {
      folder: 'Alpha',
      children: [
        { title: 'a1' },
        { folder: 'Beta', children: [{ title: 'b1' }, { folder: 'Gamma', children: [{ title: 'g1' }, { title: 'g2' }] }] },
        { title: 'a2' },
      ],
    },
    { folder: 'Empty' },
    { folder: 'Outer', children: [{ folder: 'Inner' }] },
    { folder: 'Long' },
    { title: 'top two' },
  ]);
  await seedQuickly(seeded.api, seeded.spaceId, seeded.ids.Long, manyBookmarks(40, 'Long'), seeded.ids);
  return seeded;
}

/** The whole tree as the server gives it, walked in order: `{ id, title, depth, isFolder, inside }`. */
async function wholeTree(api, spaceId) {
  const rows = [];
  const walk = (nodes, depth) => {
    let below = 0;
    for (const node of nodes) {
      const row = { id: node.id, title: node.title, depth, isFolder: node.isFolder };
      rows.push(row);
      if (node.isFolder) {
        row.inside = walk(node.children, depth + 1);
        below += row.inside;
      } else {
        below += 1;
      }
    }
    return below;
  };
  walk(await api.get('/bookmarks/tree', { space_id: spaceId }), 0);
  return rows;
}

const folderLines = (rows) => rows.filter((r) => r.isFolder).map((r) => `${'  '.repeat(r.depth)}${r.title}`);

/** Every tree read the page makes, as the query it sends. */
function recordTreeReads(page) {
  const reads = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname === '/api/bookmarks/tree') reads.push(url.search);
  });
  return reads;
}

/** Waits until at least `n` folder reads have been sent (bounded). */
async function waitForReads(reads, n) {
  for (let i = 0; i < 100 && reads.length < n; i += 1) await new Promise((r) => setTimeout(r, 50));
  assert.ok(reads.length >= n, `${reads.length} folder reads, wanted ${n}`);
}

/** Opens every closed row of a folder list (each chevron is `[aria-expanded=false]`), then reads its lines. */
async function openedLines(scope, rowSelector, indentOf) {
  for (let round = 0; round < 20; round += 1) {
    const closed = scope.locator(`${rowSelector} [aria-expanded=false]`);
    if ((await closed.count()) === 0) break;
    await closed.first().click();
  }
  return scope.locator(rowSelector).evaluateAll(
    (rows, indent) =>
      rows.map((r) => {
        const depth = (parseFloat(r.style.paddingLeft || getComputedStyle(r).paddingLeft) - indent.base) / 16;
        return `${'  '.repeat(depth)}${r.innerText.trim()}`;
      }),
    indentOf,
  );
}

describe('folder lists', () => {
  it('show the folders of the whole tree, read without the bookmarks and shared by the lists', async () => {
    const { spaceId, api } = await seedLibrary();
    const folders = folderLines(await wholeTree(api, spaceId));
    const { page } = await openBookmarksPage(server, spaceId);
    // The first load's own read of the folders has answered before the count starts: on a loaded
    // machine it may otherwise leave only now, and count as one of the reload's.
    await page.getByRole('tree', { name: 'Folders' }).waitFor();
    const reads = recordTreeReads(page);
    await page.reload();
    await page.getByRole('tree', { name: 'Folders' }).waitFor();

    assert.deepEqual(await openedLines(page.getByRole('complementary'), '[data-folder-id]', { base: 8 }), folders);

    // The add dialog's folder select, then the move dialog, show the same folders; each reads them as
    // it opens (another client may have changed them), one read at most.
    let add = await openAdd(page);
    await add.getByTestId('folder-select').click();
    const menu = page.getByRole('menu');
    await menu.getByRole('menuitem', { name: 'Root' }).waitFor();
    const selectLines = await openedLines(menu, '[role=menuitem]', { base: 12 });
    assert.deepEqual(selectLines, ['Root', ...folders]);
    await page.keyboard.press('Escape');
    await add.getByRole('button', { name: 'Cancel' }).click();

    const topOne = (await api.get('/folders/root/children', { space_id: spaceId })).find((b) => b.title === 'top one');
    await contextAction(page, topOne.id, 'Move to...');
    const move = dialog(page, 'Move To');
    await move.getByRole('option', { name: 'Root' }).waitFor();
    const moveLines = await openedLines(move.getByRole('listbox'), '[role=option]', { base: 12 });
    assert.deepEqual(moveLines, ['Root', ...folders]);
    await move.getByRole('button', { name: 'Cancel' }).click();
    const cheap = `?space_id=${spaceId}&folders_only=true`;
    assert.ok(reads.length >= 2 && reads.length <= 3, `${reads}`);
    assert.deepEqual(new Set(reads), new Set([cheap]));

    // A new folder moves the refresh counter: one more read, and the select's own as it opens, which
    // it shares while the first is on its way.
    const before = reads.length;
    add = await openAdd(page, 'New Folder');
    await add.getByRole('textbox', { name: /^Title/ }).fill('Made here');
    await add.getByRole('button', { name: 'Add', exact: true }).click();
    await page.locator('[data-folder-id]', { hasText: 'Made here' }).waitFor();
    add = await openAdd(page);
    await add.getByTestId('folder-select').click();
    await page.getByRole('menu').getByText('Made here').waitFor();
    assert.ok(reads.length - before >= 1 && reads.length - before <= 2, `${reads}`);
    assert.deepEqual(new Set(reads), new Set([cheap]));
  });

  it('show folders another client made once the page reads its list again, reading only the folders', async () => {
    const { spaceId, api, ids } = await seedSpace(server, [{ title: 'loose' }, { title: 'spare' }]);
    const { page } = await openBookmarksPage(server, spaceId);
    const reads = recordTreeReads(page);
    await item(page, ids.loose).waitFor();
    assert.equal(await page.getByRole('tree', { name: 'Folders' }).count(), 0);

    // Another client (the API here; another tab or the native host alike) makes folders meanwhile.
    const made = await api.post('/bookmarks', { spaceId, parentId: null, title: 'Made elsewhere', isFolder: true });
    const inside = await api.post('/bookmarks', { spaceId, parentId: made.id, title: 'Inside it', isFolder: true });
    await api.post('/bookmarks', { spaceId, parentId: made.id, title: 'a link in it', url: 'https://example.com/in', isFolder: false });
    const lines = () => openedLines(sidebar(page), '[data-folder-id]', { base: 8 });

    // Recently Added, then All Bookmarks: the list is read again, and so are the folders.
    await sidebar(page).getByRole('button', { name: 'Recently Added' }).click();
    await sidebar(page).getByRole('button', { name: 'All Bookmarks' }).click();
    await item(page, made.id).waitFor();
    await page.getByRole('tree', { name: 'Folders' }).waitFor();
    assert.deepEqual(await lines(), ['Made elsewhere', '  Inside it']);

    // Opening a folder from the list reads the list again: a folder made meanwhile shows too.
    await api.post('/bookmarks', { spaceId, parentId: made.id, title: 'Later still', isFolder: true });
    await item(page, made.id).dblclick();
    await page.getByTestId('bookmark-item').filter({ hasText: 'a link in it' }).waitFor();
    await sidebar(page).locator('[data-folder-id]', { hasText: 'Later still' }).waitFor();
    assert.deepEqual(await lines(), ['Made elsewhere', '  Inside it', '  Later still']);

    // Move to... of edit mode offers them, and moves there.
    await sidebar(page).getByRole('button', { name: 'All Bookmarks' }).click();
    await selectInEditMode(page, [ids.loose]);
    await page.getByRole('button', { name: 'Move to...' }).click();
    const move = dialog(page, 'Move To');
    await move.getByRole('option', { name: 'Root' }).waitFor();
    const moveLines = await openedLines(move.getByRole('listbox'), '[role=option]', { base: 12 });
    assert.deepEqual(moveLines, ['Root', 'Made elsewhere', '  Inside it', '  Later still']);
    await move.getByRole('option', { name: 'Inside it' }).click();
    await move.getByRole('button', { name: 'Move', exact: true }).click();
    await move.waitFor({ state: 'detached' });
    assert.equal((await api.get(`/bookmarks/${ids.loose}`)).parentId, inside.id);

    // The organise page, reached inside the app, reads its outline and the folders with it: a folder
    // made meanwhile in one that holds no bookmarks of its own shows, and counts.
    const box = await api.post('/bookmarks', { spaceId, parentId: inside.id, title: 'Picker box', isFolder: true });
    await api.post('/bookmarks', { spaceId, parentId: box.id, title: 'boxed', url: 'https://example.com/b', isFolder: false });
    await page.getByRole('navigation', { name: 'main' }).getByRole('link').nth(1).click();
    await page.locator('[data-card=organize]').click();
    await page.locator('[data-testid=picker-row]', { hasText: 'Picker box' }).waitFor();
    assert.deepEqual(
      await page.locator('[data-testid=picker-row]', { hasText: 'Inside it' }).innerText(),
      'Inside it\n(2)',
    );

    // Every read of the folders was the cheap one, without the bookmarks.
    assert.ok(reads.length >= 3, `${reads}`);
    assert.deepEqual(new Set(reads), new Set([`?space_id=${spaceId}&folders_only=true`]));
  });

  it('shows the organise picker the whole tree with its counts, reading folders as they come into view', async () => {
    const { spaceId, api, ids } = await seedLibrary();
    const tree = await wholeTree(api, spaceId);
    let reads;
    const children = [];
    const { page } = await openOrganize(server, spaceId, {}, {
      onPage: (p) => {
        reads = recordTreeReads(p);
        p.on('request', (r) => {
          const path = new URL(r.url()).pathname;
          if (/^\/api\/folders\/[^/]+\/children$/.test(path)) children.push(path);
        });
      },
    });

    const shown = await pickerOutline(page);
    assert.deepEqual(
      shown,
      tree.map((r) => `${'  '.repeat(r.depth)}${r.title}${r.isFolder && r.inside > 0 ? `(${r.inside})` : ''}`),
    );
    // Only folders holding bookmarks are read, each once; the whole tree never is, its folders once.
    const read = ['root', ids.Alpha, ids.Beta, ids.Gamma, ids.Long].map((id) => `/api/folders/${id}/children`);
    assert.deepEqual(children.sort(), read.sort());
    assert.deepEqual(reads, [`?space_id=${spaceId}&folders_only=true`]);
  });

  it('read the folders again when the bookmarks page opens after a first load on the organise page', async () => {
    const { spaceId, api, ids } = await seedSpace(server, [{ folder: 'Kept', children: [{ title: 'kept link' }] }, { title: 'loose' }]);
    let reads;
    const { page } = await openOrganize(server, spaceId, {}, { onPage: (p) => (reads = recordTreeReads(p)) });
    await pickerRow(page, ids.Kept).waitFor();
    const before = reads.length;

    const made = await api.post('/bookmarks', { spaceId, parentId: null, title: 'Made meanwhile', isFolder: true });
    await page.getByRole('navigation', { name: 'main' }).getByRole('link', { name: 'Bookmarks' }).click();
    await item(page, made.id).waitFor();
    await treeRow(page, made.id).waitFor({ timeout: 10_000 });
    assert.deepEqual(await sidebar(page).locator('[data-folder-id]').allInnerTexts(), ['Kept', 'Made meanwhile']);
    assert.ok(reads.length > before, `${reads}`);
    assert.deepEqual(new Set(reads), new Set([`?space_id=${spaceId}&folders_only=true`]));
    await item(page, ids.loose).waitFor();
  });

  // Both languages: the message is the only sign that the folder went.
  for (const [language, said] of [
    ['en', 'The folder "Doomed en" no longer exists'],
    ['zh', '文件夹「Doomed zh」已不存在'],
  ]) {
    it(`say in ${language} that a folder another client deleted is gone, and show All Bookmarks`, async () => {
      const doomed = `Doomed ${language}`;
      const { spaceId, api, ids } = await seedSpace(server, [
        { folder: doomed, children: [{ title: 'went with it' }] },
        { folder: 'Stays' },
        { title: 'loose' },
      ]);
      const { page } = await openBookmarksPage(server, spaceId, { settings: { language } });
      const reads = recordTreeReads(page);
      await treeRow(page, ids[doomed]).waitFor();

      await api.delete(`/bookmarks/${ids[doomed]}`);
      await treeRow(page, ids[doomed]).click();
      await page.locator('[data-sonner-toast]', { hasText: said }).waitFor({ timeout: 10_000 });
      await waitForTitles(page, ['Stays', 'loose']);
      await expectBreadcrumb(page, language === 'en' ? 'All Bookmarks' : '全部书签');
      await treeRow(page, ids[doomed]).waitFor({ state: 'detached' });
      assert.deepEqual(await sidebar(page).locator('[data-folder-id]').allInnerTexts(), ['Stays']);
      assert.ok(reads.length >= 1);
      assert.deepEqual(new Set(reads), new Set([`?space_id=${spaceId}&folders_only=true`]));
    });

    it(`say in ${language} that the open folder is gone once its row is clicked again after another client deleted it`, async () => {
      const doomed = `Doomed ${language}`;
      const { spaceId, api, ids } = await seedSpace(server, [
        { folder: doomed, children: [{ title: 'went with it' }, { folder: 'Below it' }] },
        { folder: 'Stays' },
        { title: 'loose' },
      ]);
      const { page } = await openBookmarksPage(server, spaceId, { settings: { language } });
      await treeRow(page, ids[doomed]).click();
      await waitForTitles(page, ['went with it', 'Below it']);
      const root = language === 'en' ? 'All Bookmarks' : '全部书签';
      await expectBreadcrumb(page, `${root} / ${doomed}`);

      await api.delete(`/bookmarks/${ids[doomed]}`);
      // The row of the folder on screen: the click reads it again, and finds it gone.
      await treeRow(page, ids[doomed]).click();
      await page.locator('[data-sonner-toast]', { hasText: said }).waitFor({ timeout: 10_000 });
      await waitForTitles(page, ['Stays', 'loose']);
      await expectBreadcrumb(page, root);
      await treeRow(page, ids[doomed]).waitFor({ state: 'detached' });
    });
  }

  it('read the folders when a chooser opens, showing the held ones until they come', async () => {
    const { spaceId, api, ids } = await seedSpace(server, [{ folder: 'Held' }, { title: 'loose' }, { folder: 'Edited' }]);
    const { page } = await openBookmarksPage(server, spaceId);
    await treeRow(page, ids.Held).waitFor();
    await item(page, ids.loose).waitFor();
    // The folders' reads wait until the test lets them go, so what shows meanwhile can be seen.
    const reads = recordTreeReads(page);
    let release;
    let held = new Promise((r) => (release = r));
    await page.route('**/api/bookmarks/tree?*', async (route) => {
      await held;
      await route.continue();
    });
    const letGo = () => {
      release();
      held = new Promise((r) => (release = r));
    };
    const madeElsewhere = (title) => api.post('/bookmarks', { spaceId, parentId: null, title, isFolder: true });

    // Move to...
    await madeElsewhere('For the move');
    await contextAction(page, ids.loose, 'Move to...');
    const move = dialog(page, 'Move To');
    await move.getByRole('option', { name: 'Held' }).waitFor({ timeout: 5_000 });
    await waitForReads(reads, 1);
    letGo();
    await move.getByRole('option', { name: 'For the move' }).waitFor({ timeout: 10_000 });
    await move.getByRole('button', { name: 'Cancel' }).click();

    // The folder select of the add dialog, and of the edit dialog of a folder.
    for (const [open, title] of [
      [() => openAdd(page), 'For the add dialog'],
      [
        async () => {
          await contextAction(page, ids.Edited, 'Edit');
          return dialog(page, 'Edit');
        },
        'For the edit dialog',
      ],
    ]) {
      await madeElsewhere(title);
      // The edit dialog of a folder reads them as it opens, for the folders it cannot go into; its
      // select then shares that read.
      const asked = reads.length;
      const form = await open();
      await form.getByTestId('folder-select').click();
      const menu = page.getByRole('menu');
      await menu.getByRole('menuitem', { name: 'Held' }).waitFor({ timeout: 5_000 });
      await waitForReads(reads, asked + 1);
      letGo();
      await menu.getByRole('menuitem', { name: title }).waitFor({ timeout: 10_000 });
      await page.keyboard.press('Escape');
      await form.getByRole('button', { name: 'Cancel' }).click();
      letGo();
    }
    assert.deepEqual(new Set(reads), new Set([`?space_id=${spaceId}&folders_only=true`]));
  });
});
