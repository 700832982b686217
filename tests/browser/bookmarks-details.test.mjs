// Smaller rough edges of the bookmarks page and its neighbours: folder rows from the keyboard, the
// detail view's tag cell, the path above the list, untitled items in confirmations, international
// host names, spaces without icon or colour, and legible text on coloured chips and covers.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { expectBreadcrumb, item, treeRow, waitForTitles } from './lib/bookmarks-page.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { LOOKS, setLook, shoot } from './lib/looks.mjs';
import { seedSpace } from './lib/seed.mjs';

const server = useServer();

async function openPage(spaceId, path = '/') {
  const page = await newPage({ spaceId });
  await page.goto(server.url(path));
  await page.getByTestId('space-selector').waitFor();
  return page;
}

const showMode = (page, name) => page.getByRole('group', { name: 'View mode' }).getByRole('button', { name }).click();
const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);

/** Runs in the page: WCAG contrast of a text colour on a background, both as CSS rgb() texts. */
function contrastIn([text, background]) {
  const channels = (css) => css.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((c) => {
      const s = c / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [luminance(channels(text)), luminance(channels(background))].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** One URL per cover gradient: the page picks the gradient by this hash of the URL. */
function urlPerGradient() {
  const index = (url) => {
    let h = 0;
    for (let i = 0; i < url.length; i += 1) h = (h << 5) - h + url.charCodeAt(i);
    return Math.abs(h) % 10;
  };
  const urls = new Map();
  for (let i = 0; urls.size < 10; i += 1) {
    const url = `https://cover${i}.example/`;
    if (!urls.has(index(url))) urls.set(index(url), url);
  }
  return [...urls.values()];
}

const LONG_TAGS = ['a long tag name', 'another tag name', 'the third tag', 'fourth', 'fifth'];

describe('bookmarks page details', () => {
  it('reaches the folder tree with one Tab, opens rows with Enter or Space and moves and unfolds them with the arrows', async () => {
    const { spaceId, ids } = await seedSpace(server, [
      { folder: 'Outer', children: [{ folder: 'Inner', children: [{ title: 'Deep' }] }, { title: 'In outer' }] },
      { folder: 'Second' },
    ]);
    const page = await openPage(spaceId);
    await treeRow(page, ids.Second).waitFor();
    await page.getByRole('complementary').getByRole('button', { name: 'All Bookmarks' }).focus();
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'Outer');
    await page.keyboard.press('Enter');
    await waitForTitles(page, ['Inner', 'In outer']);
    await page.keyboard.press('ArrowRight');
    await treeRow(page, ids.Inner).waitFor();
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'Inner');
    await page.keyboard.press(' ');
    await waitForTitles(page, ['Deep']);
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(page), 'Second');
    // The tree is one Tab stop: Tab leaves it, and Shift+Tab comes back to the row last focused.
    await page.keyboard.press('Tab');
    assert.notEqual(await page.evaluate(() => document.activeElement.getAttribute('role')), 'treeitem');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(page), 'Second');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowLeft');
    await treeRow(page, ids.Inner).waitFor({ state: 'detached' });
    await expectBreadcrumb(page, 'All Bookmarks / Outer / Inner');
  });

  it('keeps every chip of the detail view inside its cell, "+N" included, and the top of the path whole', async () => {
    const deep = `A folder title long enough to fill the whole width of the path above the list ${'and more '.repeat(20)}`.trim();
    const { spaceId, ids } = await seedSpace(server, [
      { folder: deep, children: [{ title: 'Many tags', tags: LONG_TAGS }] },
    ]);
    const page = await openPage(spaceId);
    await treeRow(page, ids[deep]).click();
    await waitForTitles(page, ['Many tags']);
    await showMode(page, 'Detail');
    const cell = item(page, ids['Many tags']).getByRole('cell').nth(2);
    await cell.getByText(/^\+\d$/).waitFor();
    const shown = await cell.evaluate((td) => {
      const limit = td.getBoundingClientRect().right - parseFloat(getComputedStyle(td).paddingRight);
      return [...td.querySelectorAll('button, [data-more]')]
        .filter((el) => getComputedStyle(el).visibility === 'visible')
        .map((el) => ({ text: el.textContent, inside: el.getBoundingClientRect().right <= limit + 0.5, whole: el.scrollWidth <= el.clientWidth }));
    });
    const chips = shown.slice(0, -1);
    assert.ok(chips.length >= 1, JSON.stringify(shown));
    // What shows is whole and inside the cell, and the label counts every tag not shown.
    for (const box of shown) assert.deepEqual([box.text, box.inside, box.whole], [box.text, true, true]);
    assert.equal(shown.at(-1).text, `+${LONG_TAGS.length - chips.length}`);
    // The top of the path keeps its whole name however long the folder's title is.
    await expectBreadcrumb(page, `All Bookmarks / ${deep}`);
    const root = page.getByRole('navigation', { name: 'breadcrumb' }).getByRole('button', { name: 'All Bookmarks' });
    assert.deepEqual(await root.locator('span').evaluate((el) => [el.scrollWidth <= el.clientWidth, el.textContent]), [true, 'All Bookmarks']);
    // A wider window makes room for more of them.
    await page.setViewportSize({ width: 2600, height: 800 });
    await cell.getByText(`+${LONG_TAGS.length - 3}`, { exact: true }).waitFor();
  });

  it('names untitled items "Untitled" in the delete confirmation and on the cleanup page', async () => {
    const { spaceId, api } = await seedSpace(server, []);
    const untitledBookmark = await api.post('/bookmarks', { spaceId, parentId: null, title: '', url: 'https://nameless.example/', isFolder: false });
    await api.post('/bookmarks', { spaceId, parentId: null, title: '', isFolder: true });
    const page = await openPage(spaceId);
    await item(page, untitledBookmark.id).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await page.getByRole('dialog').getByText('Are you sure you want to delete "Untitled"?').waitFor();
    await page.keyboard.press('Escape');

    await page.goto(server.url('/ai/cleanup'));
    await page.getByText('Found 1 empty folders').waitFor();
    await page.getByRole('checkbox', { name: 'Untitled' }).waitFor();
    assert.equal(await page.locator('li[data-folder]').getByText('Untitled', { exact: true }).count(), 1);
  });

  it('shows international host names in their own letters, in the list, the detail view and on covers', async () => {
    const { spaceId, ids } = await seedSpace(server, [
      { title: 'Japanese', url: 'https://例え.jp/page' },
      { title: 'German', url: 'https://www.xn--bcher-kva.de/' },
    ]);
    const page = await openPage(spaceId);
    await waitForTitles(page, ['Japanese', 'German']);
    await item(page, ids.Japanese).getByText('例え.jp', { exact: true }).waitFor();
    await item(page, ids.German).getByText('www.bücher.de', { exact: true }).waitFor();
    await showMode(page, 'Detail');
    await item(page, ids.Japanese).getByText('例え.jp', { exact: true }).waitFor();
    await showMode(page, 'Grid');
    assert.equal(await item(page, ids.Japanese).locator('span[aria-hidden].text-4xl').innerText(), '例');
    assert.equal(await item(page, ids.German).locator('span[aria-hidden].text-4xl').innerText(), 'B');
  });

  it('shows the default icon and colour for a space whose icon and colour are empty', async () => {
    const { spaceId, space } = await seedSpace(server, [], { icon: '', color: '' });
    const page = await openPage(spaceId);
    const selector = page.getByTestId('space-selector');
    await selector.filter({ hasText: space.name }).waitFor();
    assert.match(await selector.innerText(), /^📚/);
    const bar = (locator) => locator.locator('span').first().evaluate((el) => getComputedStyle(el).backgroundColor);
    assert.equal(await bar(selector), 'rgb(59, 130, 246)');
    await selector.click();
    const row = page.getByRole('menuitem', { name: space.name });
    assert.match(await row.innerText(), /^📁/);
    assert.equal(await bar(row), 'rgb(59, 130, 246)');
  });

  it('writes chip text and cover letters in a colour that reads on them', async () => {
    const entries = [
      { title: 'Coloured tags', tags: ['yellow tag', 'lime tag', 'navy tag'] },
      ...urlPerGradient().map((url, i) => ({ title: `Cover ${i}`, url })),
    ];
    const { spaceId, api } = await seedSpace(server, entries);
    const tags = await api.get('/bookmarks/tags', { space_id: spaceId });
    const colours = { 'yellow tag': '#eab308', 'lime tag': '#84cc16', 'navy tag': '#1e3a8a' };
    for (const tag of tags) await api.patch(`/bookmarks/tags/${tag.id}`, { spaceId, color: colours[tag.name] });
    const page = await openPage(spaceId);
    await page.getByRole('button', { name: 'yellow tag', exact: true }).waitFor();
    for (const name of Object.keys(colours)) {
      const ratio = await page
        .getByRole('button', { name, exact: true })
        .evaluate((el, fn) => new Function(`return (${fn})`)()([getComputedStyle(el).color, getComputedStyle(el).backgroundColor]), contrastIn.toString());
      assert.ok(ratio >= 4.5, `${name}: ${ratio.toFixed(2)}`);
    }

    await showMode(page, 'Grid');
    const letters = page.locator('[data-testid=bookmark-item] span[aria-hidden].text-4xl');
    await letters.first().waitFor();
    const ratios = await letters.evaluateAll((els, fn) => {
      const contrast = new Function(`return (${fn})`)();
      return els.map((el) => {
        const stops = getComputedStyle(el.parentElement).backgroundImage.match(/rgb\([^)]*\)/g).map((c) => c.match(/\d+/g).map(Number));
        const middle = `rgb(${[0, 1, 2].map((i) => Math.round((stops[0][i] + stops[1][i]) / 2)).join(',')})`;
        return { gradient: getComputedStyle(el.parentElement).backgroundImage, ratio: contrast([getComputedStyle(el).color, middle]) };
      });
    }, contrastIn.toString());
    assert.equal(new Set(ratios.map((r) => r.gradient)).size, 10, 'every gradient is on a cover');
    for (const { gradient, ratio } of ratios) assert.ok(ratio >= 3, `${gradient}: ${ratio.toFixed(2)}`);
  });
});

describe('bookmarks page details looks', () => {
  it('looks right in both themes and both languages', async () => {
    const deep = `A folder title long enough to fill the whole width of the path above the list ${'and more '.repeat(20)}`.trim();
    const { spaceId, ids, api } = await seedSpace(
      server,
      [
        { folder: deep, children: [{ folder: 'Inner' }, { title: 'Many tags', tags: LONG_TAGS, url: 'https://例え.jp/' }, { title: 'Coloured', tags: ['yellow tag', 'lime tag'] }] },
        { folder: 'Second', children: [{ folder: 'Nested' }] },
        ...urlPerGradient().map((url, i) => ({ title: `Cover ${i}`, url })),
      ],
      { icon: '', color: '' },
    );
    const tags = await api.get('/bookmarks/tags', { space_id: spaceId });
    const colours = { 'yellow tag': '#eab308', 'lime tag': '#84cc16' };
    for (const tag of tags.filter((t) => colours[t.name])) await api.patch(`/bookmarks/tags/${tag.id}`, { spaceId, color: colours[tag.name] });
    const untitled = await api.post('/bookmarks', { spaceId, parentId: ids[deep], title: '', url: 'https://xn--mnchen-3ya.de/', isFolder: false });
    await api.post('/bookmarks', { spaceId, parentId: ids.Second, title: '', isFolder: true });
    const page = await openPage(spaceId);
    for (const look of LOOKS) {
      await setLook(page, look);
      await treeRow(page, ids[deep]).click();
      await item(page, untitled.id).waitFor();
      await page.getByTitle('详细视图').click();
      await page.getByRole('treeitem', { name: 'Second' }).focus();
      await page.keyboard.press('Tab');
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('ArrowRight');
      await treeRow(page, ids.Nested).waitFor();
      await shoot(page, 'bookmarks-details-detail', look);

      await page.getByTitle('列表视图').click();
      await item(page, untitled.id).click({ button: 'right' });
      await page.getByRole('menu').waitFor();
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await shoot(page, 'bookmarks-details-menu', look);
      await page.keyboard.press('Escape');
      await item(page, untitled.id).click({ button: 'right' });
      await page.getByRole('menuitem').last().click();
      await page.getByRole('dialog').waitFor();
      await shoot(page, 'bookmarks-details-delete-untitled', look);
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });

      await page.getByRole('complementary').getByRole('button', { name: /All Bookmarks|全部书签/ }).click();
      await page.getByTitle('网格视图').click();
      await item(page, ids['Cover 9']).waitFor();
      await page.getByTestId('space-selector').click();
      await page.getByRole('menu').waitFor();
      await shoot(page, 'bookmarks-details-grid-spaces', look);
      await page.keyboard.press('Escape');
      await page.getByTitle('列表视图').click();

      await page.goto(server.url('/ai/cleanup'));
      await page.getByRole('checkbox', { name: /Untitled|无标题/ }).waitFor();
      await shoot(page, 'bookmarks-details-cleanup-untitled', look);
      await page.goto(server.url('/'));
    }
  });
});
