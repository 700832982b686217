// Journeys through the space dialogs: create, edit, reorder by drag, delete.
import assert from 'node:assert/strict';
import { after, afterEach, describe, it } from 'node:test';
import { closeContexts, removeTemps, startServer } from './lib/harness.mjs';
import { expectBreadcrumb, item, treeRow, waitForTitles } from './lib/bookmarks-page.mjs';
import { openAdd } from './lib/dialogs-page.mjs';
import { newPage } from './lib/journey.mjs';
import { apiClient, seedInto, seedSpace } from './lib/seed.mjs';

let server;
let api;

// Each journey gets a server of its own: the space list is global, and these journeys change it.
after(async () => {
  await removeTemps();
});

afterEach(async () => {
  await closeContexts();
  await server?.stop();
  server = undefined;
});

async function freshServer() {
  server = await startServer();
  api = apiClient(server);
  const spaces = await api.get('/spaces');
  return spaces.find((s) => s.isDefault);
}

async function openPage({ current, settings } = {}) {
  const page = await newPage({ settings, spaceId: current });
  const requests = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname.startsWith('/api/spaces')) requests.push({ method: r.method(), path: url.pathname, body: r.postDataJSON() });
  });
  await page.goto(server.url('/'));
  await page.getByTestId('space-selector').waitFor();
  return { page, requests };
}

const selectorText = (page) => page.getByTestId('space-selector').innerText();
const manageRows = (page) => page.getByRole('dialog').getByTestId('space-row');

async function openManage(page, label = 'Manage Spaces') {
  await page.getByTestId('space-selector').click();
  await page.getByRole('menuitem', { name: label }).click();
  await manageRows(page).first().waitFor();
}

// What the page says when the space it shows was deleted by another client.
const GONE_WORDS = {
  en: {
    gone: (name) => `The space "${name}" no longer exists`,
    addAgain: (name, into) => `The space "${name}" no longer exists. Add again to save into "${into}".`,
    root: 'All Bookmarks',
    addBookmark: 'Add Bookmark',
    add: 'Add',
    title: /^Title/,
    rootChoice: 'Root',
  },
  zh: {
    gone: (name) => `空间「${name}」已不存在`,
    addAgain: (name, into) => `空间「${name}」已不存在。再次添加即保存到「${into}」。`,
    root: '全部书签',
    addBookmark: '添加书签',
    add: '添加',
    title: /^标题/,
    rootChoice: '根目录',
  },
};

/** Which of `names` the space menu lists. */
const inMenu = async (page, names) => {
  await page.getByTestId('space-selector').click();
  await page.getByRole('menuitem').first().waitFor();
  const rows = await page.getByRole('menuitem').allInnerTexts();
  await page.keyboard.press('Escape');
  return names.filter((name) => rows.some((row) => row.trim().endsWith(name)));
};

describe('spaces', () => {
  it('creates a space without making it current, and shows the name check and the server refusal', async () => {
    const home = await freshServer();
    await api.post('/spaces', { name: 'Taken', icon: null, color: null });
    const { page, requests } = await openPage();
    assert.match(await selectorText(page), new RegExp(home.name));

    await page.getByTestId('space-selector').click();
    await page.getByRole('menuitem', { name: 'New Space' }).click();
    const dialog = page.getByRole('dialog', { name: 'New Space' });
    await dialog.waitFor();
    const name = dialog.getByLabel('Name');
    assert.equal(await name.evaluate((el) => el === document.activeElement), true);
    assert.equal(await dialog.getByTestId('space-preview').innerText(), '📚\nUnnamed Space');

    await dialog.getByRole('button', { name: 'Create' }).click();
    await dialog.getByText('Please enter space name').waitFor();
    assert.equal(requests.filter((r) => r.method === 'POST').length, 0);

    await name.fill('Taken');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await dialog.getByText('空间名称已存在').waitFor();

    await name.fill('  Travel  ');
    await dialog.getByRole('radio', { name: '🚀' }).click();
    await dialog.getByRole('radio', { name: '绿色' }).click();
    await dialog.getByRole('button', { name: 'Create' }).click();
    await dialog.waitFor({ state: 'detached' });

    const created = requests.filter((r) => r.method === 'POST' && r.path === '/api/spaces').map((r) => r.body);
    assert.deepEqual(created.at(-1), { name: 'Travel', icon: '🚀', color: '#22C55E' });
    assert.match(await selectorText(page), new RegExp(home.name));
    await page.getByTestId('space-selector').click();
    await page.getByRole('menuitem', { name: /Travel/ }).waitFor();
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('quorvelline-space'))).state.currentSpaceId, home.id);
  });

  it('reorders by drag: A onto C gives B, C, A on screen, in the request and after a reload', async () => {
    const home = await freshServer();
    const made = {};
    for (const name of ['A', 'B', 'C']) made[name] = (await api.post('/spaces', { name, icon: null, color: null })).id;
    const { page, requests } = await openPage();
    await openManage(page);
    const rowOf = (name) => manageRows(page).filter({ has: page.getByText(name, { exact: true }) });
    const reordered = page.waitForRequest((r) => r.url().endsWith('/api/spaces/reorder'));
    await rowOf('A').dragTo(rowOf('C'));
    const body = (await reordered).postDataJSON();
    assert.deepEqual(body, { spaceIds: [home.id, made.B, made.C, made.A] });
    const onScreen = async () =>
      Promise.all((await manageRows(page).all()).map(async (row) => row.locator('span.truncate').innerText()));
    assert.deepEqual(await onScreen(), [home.name, 'B', 'C', 'A']);

    // Dropping a row onto itself sends nothing.
    await rowOf('B').dragTo(rowOf('B'));
    assert.equal(requests.filter((r) => r.path === '/api/spaces/reorder').length, 1);

    await page.reload();
    await openManage(page);
    assert.deepEqual(await onScreen(), [home.name, 'B', 'C', 'A']);
  });

  it('deletes the current space: the default becomes current and the pages reload; the default has no delete', async () => {
    const home = await freshServer();
    const doomed = await api.post('/spaces', { name: 'Doomed', icon: '🎯', color: '#EF4444' });
    const { page, requests } = await openPage({ current: doomed.id });
    assert.match(await selectorText(page), /Doomed/);
    await openManage(page);

    const defaultRow = manageRows(page).filter({ hasText: 'Default' });
    assert.equal(await defaultRow.getByRole('button', { name: /^Delete/ }).count(), 0);
    assert.equal(await defaultRow.getByRole('button', { name: /^Edit/ }).count(), 1);

    await page.getByRole('button', { name: 'Delete Doomed' }).click();
    const confirm = page.getByRole('dialog', { name: 'Delete Space' });
    await confirm.getByText('Are you sure you want to delete space "Doomed"?').waitFor();
    const reloaded = page.waitForRequest((r) => {
      const url = new URL(r.url());
      return url.pathname === '/api/folders/root/children' && url.searchParams.get('space_id') === home.id;
    });
    await confirm.getByRole('button', { name: 'Confirm Delete' }).click();
    await confirm.waitFor({ state: 'detached' });
    await reloaded;
    assert.deepEqual(
      requests.filter((r) => r.method === 'DELETE').map((r) => r.path),
      [`/api/spaces/${doomed.id}`],
    );
    assert.match(await selectorText(page), new RegExp(home.name));
    assert.equal(await manageRows(page).count(), 1);
    assert.deepEqual((await api.get('/spaces')).map((s) => s.id), [home.id]);
  });

  it('edits a space from the management list', async () => {
    await freshServer();
    const work = await api.post('/spaces', { name: 'Work', icon: null, color: null });
    const { page, requests } = await openPage({ settings: { language: 'zh', theme: 'dark' } });
    await openManage(page, '管理空间');
    await page.getByRole('button', { name: '编辑 Work' }).click();
    const dialog = page.getByRole('dialog', { name: '编辑空间' });
    await dialog.waitFor();
    // A space without icon and colour starts from the defaults.
    assert.equal(await dialog.getByRole('radio', { name: '📚' }).getAttribute('aria-checked'), 'true');
    assert.equal(await dialog.getByRole('radio', { name: '蓝色' }).getAttribute('aria-checked'), 'true');
    await dialog.getByLabel('名称').fill('工作');
    await dialog.getByRole('radio', { name: '💼' }).click();
    await dialog.getByRole('button', { name: '保存' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(requests.filter((r) => r.method === 'PATCH').map((r) => [r.path, r.body]), [
      [`/api/spaces/${work.id}`, { name: '工作', icon: '💼', color: '#3B82F6' }],
    ]);
    await manageRows(page).filter({ hasText: '工作' }).waitFor();
  });

  for (const [language, words] of Object.entries(GONE_WORDS)) {
    it(`says in ${language} that the space shown was deleted elsewhere, once a folder of it is clicked or a bookmark added to it, and leaves it for the default`, async () => {
      const home = await freshServer();
      await seedInto(api, home.id, null, [{ title: 'home top' }]);
      const work = await seedSpace(server, [{ folder: 'Projects', children: [{ title: 'inside' }] }, { title: 'work top' }], { name: 'Work' });
      const play = await seedSpace(server, [{ folder: 'Inbox', children: [{ title: 'in the inbox' }] }, { title: 'play top' }], { name: 'Play' });
      const { page } = await openPage({ current: work.spaceId, settings: { language } });
      await waitForTitles(page, ['Projects', 'work top']);

      // Another client deletes the space shown; then a folder of it is clicked.
      await api.delete(`/spaces/${work.spaceId}`);
      await treeRow(page, work.ids.Projects).click();
      await page.locator('[data-sonner-toast]', { hasText: words.gone('Work') }).waitFor({ timeout: 10_000 });
      await waitForTitles(page, ['home top']);
      await expectBreadcrumb(page, words.root);
      assert.match(await selectorText(page), new RegExp(home.name));
      await treeRow(page, work.ids.Projects).waitFor({ state: 'detached' });
      assert.deepEqual(await inMenu(page, [home.name, 'Work', 'Play']), [home.name, 'Play']);

      // In the other space, another client deletes it while a bookmark is being added to a folder of it.
      await page.getByTestId('space-selector').click();
      await page.getByRole('menuitem', { name: /Play/ }).click();
      await treeRow(page, play.ids.Inbox).click();
      await waitForTitles(page, ['in the inbox']);
      const add = await openAdd(page, words.addBookmark, words.add);
      await add.getByRole('textbox', { name: words.title }).fill('Typed for a gone space');
      await add.getByRole('textbox', { name: /^URL/ }).fill('https://example.com/typed');
      await api.delete(`/spaces/${play.spaceId}`);
      await add.getByRole('button', { name: words.add, exact: true }).click();
      const said = words.addAgain('Play', home.name);
      await add.getByRole('alert').filter({ hasText: said }).waitFor({ timeout: 10_000 });
      assert.equal((await add.getByRole('alert').innerText()).trim(), said);
      await page.locator('[data-sonner-toast]', { hasText: words.gone('Play') }).waitFor();
      assert.match(await selectorText(page), new RegExp(home.name));
      // What was typed stays, now for the top level of the space shown.
      assert.equal(await add.getByRole('textbox', { name: words.title }).inputValue(), 'Typed for a gone space');
      // The folders of that space are read as it becomes current.
      await add.getByTestId('folder-select').filter({ hasText: words.rootChoice }).waitFor();
      await add.getByRole('button', { name: words.add, exact: true }).click();
      await add.waitFor({ state: 'detached' });
      await waitForTitles(page, ['home top', 'Typed for a gone space']);
      const top = await api.get('/folders/root/children', { space_id: home.id });
      assert.deepEqual(top.map((b) => [b.title, b.parentId]), [['home top', null], ['Typed for a gone space', null]]);
      assert.deepEqual(await inMenu(page, [home.name, 'Work', 'Play']), [home.name]);
      await item(page, top[1].id).waitFor();
    });
  }

  it('shows the top level of a space switched to on another page, not the folder open in the one before', async () => {
    await freshServer();
    const one = await seedSpace(server, [{ folder: 'Only in one', children: [{ title: 'inside one' }] }, { title: 'top of one' }], { name: 'Space one' });
    const two = await seedSpace(server, [{ folder: 'Folder of two' }, { title: 'top of two' }], { name: 'Space two' });
    const { page } = await openPage({ current: one.spaceId });
    await treeRow(page, one.ids['Only in one']).click();
    await waitForTitles(page, ['inside one']);
    await expectBreadcrumb(page, 'All Bookmarks / Only in one');

    // Switched on the AI page, then back to the bookmarks.
    const nav = page.getByRole('navigation', { name: 'main' });
    await nav.getByRole('link', { name: 'AI Assistant' }).click();
    await page.getByRole('heading', { name: 'AI Assistant', exact: true }).waitFor();
    await page.getByTestId('space-selector').click();
    await page.getByRole('menuitem', { name: /Space two/ }).click();
    await page.getByTestId('space-selector').filter({ hasText: 'Space two' }).waitFor();
    await nav.getByRole('link', { name: 'Bookmarks' }).click();

    await waitForTitles(page, ['Folder of two', 'top of two']);
    await expectBreadcrumb(page, 'All Bookmarks');
    await treeRow(page, two.ids['Folder of two']).waitFor();

    // What is added goes to the top level of the space now shown.
    const add = await openAdd(page);
    await add.getByRole('textbox', { name: /^Title/ }).fill('Added after the switch');
    await add.getByRole('textbox', { name: /^URL/ }).fill('https://example.com/after');
    await add.getByRole('button', { name: 'Add', exact: true }).click();
    await add.waitFor({ state: 'detached' });
    await waitForTitles(page, ['Folder of two', 'top of two', 'Added after the switch']);
    const top = await api.get('/folders/root/children', { space_id: two.spaceId });
    assert.equal(top.find((b) => b.title === 'Added after the switch')?.parentId, null);
  });
});
