// Screenshots of each step of the AI organise page (picker, failure, progress, preview, done) in both
// languages and both themes, with long and Chinese titles; each screen is checked for text that
// runs out of its box.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { baseDesktopAnswers, deferred, installScriptedDesktop, rejectWith, sequence } from './lib/fake-desktop.mjs';
import { newPage, useServer } from './lib/journey.mjs';
import { LOOKS, overflowing, shoot } from './lib/looks.mjs';
import { manyBookmarks, seedInto, seedSpace } from './lib/seed.mjs';

const LONG_FOLDER = 'Research notes — a deliberately long folder name that keeps going past the width of any pane';
const LONG_TITLE = 'How to build a fault-tolerant distributed key-value store from first principles, part 1 of 12';

let seeded;

const server = useServer({
  async seed() {
    seeded = await seedSpace(server, [
      {
        folder: LONG_FOLDER,
        children: [
          { title: LONG_TITLE },
          { title: '深度学习中的注意力机制：从原理到实践的完整指南（第二版，含大量示例代码与图解）' },
          { title: 'Rust 异步编程 tokio 入门' },
          { folder: '前端开发', children: [{ title: 'React 19 新特性详解' }] },
        ],
      },
      { folder: 'Bulk' },
      { folder: '空文件夹' },
      { title: 'Hacker News' },
    ]);
    await seedInto(seeded.api, seeded.spaceId, seeded.ids.Bulk, manyBookmarks(120, 'Article'), seeded.ids);
  },
});

const STRUCTURE = [
  {
    name: '开发与工程 Engineering',
    children: [{ name: 'Distributed systems, databases and everything about consensus algorithms', children: [] }],
  },
  { name: '阅读', children: [{ name: '前端', children: [] }] },
  // A folder the space has: applying uses it, and the preview says so.
  { name: 'Bulk', children: [] },
];
const PATHS = ['开发与工程 Engineering/Distributed systems, databases and everything about consensus algorithms', '阅读', '阅读/前端', 'Bulk'];

for (const look of LOOKS) {
  describe(`organise ${look.language} ${look.theme}`, () => {
    it('each step', async () => {
      const ids = seeded.ids;
      const briefs = Object.entries(ids)
        .filter(([title]) => title.startsWith('Article') || title === LONG_TITLE || /[\u4e00-\u9fff]/.test(title))
        .filter(([title]) => title !== '前端开发' && title !== '空文件夹')
        .map(([title, id]) => ({ id, title, domain: 'example.com' }));
      const secondBatch = deferred();
      const page = await newPage({ settings: look, spaceId: seeded.spaceId });
      await installScriptedDesktop(
        page,
        baseDesktopAnswers(server, {
          ai_organize_phase1: sequence(rejectWith('AI_ERROR', 'upstream 502'), { structure: STRUCTURE }),
          get_bookmarks_brief_for_analysis: briefs,
          ai_organize_phase2_batch: async (args) => {
            if (args.input.batchIndex === 1) await secondBatch.promise;
            return { assignments: args.input.bookmarks.map((b, k) => ({ bookmarkId: b.id, folderPath: PATHS[k % PATHS.length] })) };
          },
          ai_organize_apply_two_phase: { foldersCreated: 4, bookmarksMoved: briefs.length },
        }),
      );
      await page.goto(server.url('/ai/organize'));
      const row = (id) => page.locator(`[data-testid=picker-row][data-node-id="${id}"]`);
      await row(ids[LONG_FOLDER]).waitFor();
      await page.waitForLoadState('networkidle');
      const problems = [];
      const snap = async (screen) => {
        problems.push(...(await page.evaluate(overflowing)).map((t) => `${screen}: ${t}`));
        await shoot(page, `ai-organize-${screen}`, look);
      };

      await row(ids[LONG_FOLDER]).getByRole('checkbox').click();
      await row(ids.Bulk).getByRole('checkbox').click();
      await snap('picker');

      const start = page.getByRole('button', { name: look.language === 'en' ? 'Start Analysis' : '开始分析' });
      await start.click();
      await page.getByTestId('organize-error').waitFor();
      await snap('failed');

      await start.click();
      await page.getByTestId('progress-percent').filter({ hasText: '66%' }).waitFor();
      await snap('progress');

      secondBatch.resolve();
      await page.getByTestId('organize-preview').waitFor();
      await snap('preview');

      await page.getByRole('button', { name: look.language === 'en' ? 'Confirm Apply' : '确认应用' }).click();
      await page.getByTestId('organize-done').waitFor();
      await snap('done');

      assert.deepEqual(problems, []);
    });
  });
}
