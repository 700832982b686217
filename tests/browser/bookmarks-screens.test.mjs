// The bookmarks page with a few hundred bookmarks: only the visible part is drawn in every mode, and
// screenshots in both themes and both languages for people to look at (kept as test artifacts).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { artifactDir } from './lib/harness.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { seedInto, seedSpace } from './lib/seed.mjs';
import { expectBreadcrumb, item, list, tagRow, treeRow, waitForCount } from './lib/bookmarks-page.mjs';

let library;

const LONG = 'A remarkably long bookmark title that keeps going well past the width of any reasonable column';
const CJK = ['深海地图集与潮汐表', '机器学习入门：从线性回归到神经网络的完整指南', '東京の天気予報', '한국어 문서'];
const TAGS = ['reading', 'work', '研究', 'design', 'rust', '旅行', 'news', 'ai'];

function shelfEntries(n, prefix = 'Bookmark') {
  return Array.from({ length: n }, (_, i) => ({
    title: i % 17 === 3 ? `${LONG} #${i + 1}` : i % 5 === 1 ? `${CJK[i % CJK.length]} ${i + 1}` : `${prefix} ${i + 1}`,
    url: i % 9 === 0 ? `https://www.site-${i % 13}.example.org/path/${i}` : `https://docs${i % 7}.example.com/a/${i}`,
    description: i % 3 === 0 ? `Notes on item ${i + 1}: ${i % 2 ? '一段较长的中文描述，用于检查换行与截断。' : 'a description long enough to be cut at the edge of its line'}` : undefined,
    tags: TAGS.filter((_, k) => (i + k) % 4 === 0).slice(0, (i % 6) + 0),
    favorite: i % 11 === 0,
  }));
}

const server = useServer({
  async seed() {
    const seeded = await seedSpace(server, [
      {
        folder: 'Research',
        children: [{ folder: '机器学习资料', children: [{ folder: LONG, children: [{ title: 'Deep inside' }] }] }],
      },
      { folder: 'Work' },
      { folder: '旅行计划' },
      { folder: 'Shelf', children: shelfEntries(300) },
      ...shelfEntries(12, 'Top level'),
    ]);
    // One tag with a colour of its own.
    const tags = await seeded.api.get('/bookmarks/tags', { space_id: seeded.spaceId });
    const work = tags.find((t) => t.name === 'work');
    await seeded.api.patch(`/bookmarks/tags/${work.id}`, { spaceId: seeded.spaceId, color: '#0ea5e9' });
    await seedInto(seeded.api, seeded.spaceId, seeded.ids['机器学习资料'], [{ title: 'Paper list' }], seeded.ids);
    library = seeded;
  },
});

async function openPage({ language = 'en', theme = 'light' } = {}) {
  const page = await newPage({
    locale: language === 'zh' ? 'zh-CN' : 'en-US',
    settings: { language, theme },
    spaceId: library.spaceId,
  });
  await page.goto(server.url('/'));
  await page.getByTestId('bookmark-item').first().waitFor();
  return page;
}

const drawn = (page) => page.locator('[data-testid=bookmark-item]').count();

describe('bookmarks page with a few hundred bookmarks', () => {
  it('draws only the visible part in every mode and reaches the last item by scrolling', async () => {
    const page = await openPage();
    await treeRow(page, library.ids.Shelf).click();
    await item(page, library.ids['Bookmark 1']).waitFor();
    for (const tooltip of ['列表视图', '网格视图', '紧凑视图', '详细视图']) {
      await page.getByTitle(tooltip).click();
      await list(page).evaluate((el) => el.scrollTo(0, 0));
      await item(page, library.ids['Bookmark 1']).waitFor();
      const count = await drawn(page);
      assert.ok(count > 5 && count < 120, `${tooltip}: ${count} items drawn of 300`);
      await list(page).evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await item(page, library.ids['Bookmark 300']).waitFor();
      assert.ok((await drawn(page)) < 120, tooltip);
      await item(page, library.ids['Bookmark 300']).scrollIntoViewIfNeeded();
      assert.ok(await item(page, library.ids['Bookmark 300']).isVisible());
    }
  });

  for (const language of ['en', 'zh']) {
    for (const theme of ['light', 'dark']) {
      it(`looks right in ${language}, ${theme}`, async () => {
        const dir = await artifactDir();
        const shot = (name) => page.screenshot({ path: join(dir, `bookmarks-${language}-${theme}-${name}.png`) });
        const page = await openPage({ language, theme });
        await treeRow(page, library.ids.Research).getByRole('button').click();
        await treeRow(page, library.ids['机器学习资料']).getByRole('button').click();
        await treeRow(page, library.ids[LONG]).click();
        await waitForCount(page, 1);
        await page.waitForFunction(() => document.querySelector('nav[aria-label=breadcrumb]').innerText.includes('Research'));
        await expectBreadcrumb(page, /Research \/ 机器学习资料 \/ A remarkably/);
        await shot('deep-folder');

        await treeRow(page, library.ids.Shelf).click();
        await item(page, library.ids['Bookmark 1']).waitFor();
        await item(page, library.ids['Bookmark 3']).hover();
        await shot('list');
        for (const [tooltip, name] of [
          ['网格视图', 'grid'],
          ['紧凑视图', 'compact'],
          ['详细视图', 'detail'],
        ]) {
          await page.getByTitle(tooltip).click();
          await shot(name);
        }
        await page.getByTitle('列表视图').click();

        await page.getByRole('button', { name: language === 'zh' ? '编辑' : 'Edit' }).click();
        await item(page, library.ids['Bookmark 1']).click();
        await item(page, library.ids['Bookmark 3']).click();
        await shot('edit-mode');
        await page.getByRole('button', { name: language === 'zh' ? '取消' : 'Cancel' }).click();

        await item(page, library.ids['Bookmark 3']).click({ button: 'right' });
        await page.getByRole('menu').waitFor();
        await shot('context-menu');
        await page.keyboard.press('Escape');

        await tagRow(page, '研究').click();
        await page.getByTestId('bookmark-item').first().waitFor();
        await shot('tag');
      });
    }
  }
});
