// Journeys through the AI organise page in the desktop window: analysis runs in one request or in two
// phases with batches, cancelled runs and failures. The commands answer when each journey says so.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { held, rejectWith } from './lib/fake-desktop.mjs';
import { checkedIds, footer, footerReads, organizeJourneys, startButton, tick, tracked } from './lib/organize-page.mjs';

const { spaces, open } = organizeJourneys();

describe('analysing', () => {
  it('sends 100 bookmarks in one request and previews the proposal as it came', async () => {
    const ids = spaces.large.ids;
    const proposal = {
      suggestedStructure: [
        {
          name: 'Reading',
          children: [{ name: 'Long reads', children: [], bookmarkIds: [ids['Page 2'], 'no-such-id'] }],
          bookmarkIds: [ids['Page 1']],
        },
        { name: 'Tools', children: [], bookmarkIds: [ids['Page 3']] },
      ],
      bookmarkMoves: [
        { bookmarkId: ids['Page 1'], targetPath: ['Reading'] },
        { bookmarkId: ids['Page 2'], targetPath: ['Reading', 'Long reads'] },
        { bookmarkId: ids['Page 3'], targetPath: ['Tools'] },
      ],
    };
    const analyze = held();
    const { page, desktop } = await open(spaces.large.spaceId, { ai_organize_analyze: analyze.handler });
    await tick(page, ids.Hundred);
    await footerReads(page, 'Selected: 101 items (approx. 100 bookmarks)');
    await startButton(page).click();

    const first = await analyze.call(0);
    assert.equal(first.args.locale, 'en');
    assert.equal(first.args.bookmarkIds.length, 101);
    assert.equal(first.args.bookmarkIds[0], ids.Hundred);
    await page.getByText('Analyzing 100 bookmarks').waitFor();
    await page.getByText('Estimated time: 1-2 minutes, please wait').waitFor();
    assert.equal(await page.getByRole('progressbar').count(), 0);
    assert.equal(await page.locator('[data-step=analyzing]').getAttribute('data-state'), 'current');
    assert.deepEqual(tracked(desktop, 'ai_organize_started'), [{ bookmarkCount: 100, mode: 'single_phase' }]);

    first.resolve(proposal);
    await page.getByTestId('organize-preview').waitFor();
    assert.equal(desktop.callsOf('ai_organize_phase1').length, 0);
    assert.equal(await page.getByTestId('folders-to-create').innerText(), 'Will create 3 new folders');
    assert.equal(await page.locator('[data-testid=folders-to-create] strong').textContent(), '3');
    assert.equal(await page.getByTestId('bookmarks-to-move').innerText(), 'Will move 3 bookmarks');
    // Child folders first, then the folder's own bookmarks; an unknown id is shown as it is.
    const after = await page
      .locator('[data-testid=pane-after] [data-testid^=after-]')
      .evaluateAll((rows) => rows.map((r) => `${r.dataset.depth}:${r.querySelector('span[title]').textContent}`));
    assert.deepEqual(after, ['0:Reading', '1:Long reads', '2:Page 2', '2:no-such-id', '1:Page 1', '0:Tools', '1:Page 3']);
    assert.equal(await page.locator('[data-testid=pane-after]').getByText('New', { exact: true }).count(), 3);
    // The before pane holds the ticked folder and nothing else of the space.
    const beforeTop = await page.locator('[data-testid=pane-before] [data-testid=before-row][data-depth="0"]').allTextContents();
    assert.deepEqual(beforeTop, ['Hundred']);

    // Re-analyse asks again with the same selection.
    await page.getByRole('button', { name: 'Re-analyze' }).click();
    const second = await analyze.call(1);
    assert.deepEqual(second.args, first.args);
    second.resolve(proposal);
    await page.getByTestId('organize-preview').waitFor();
  });

  it('runs 101 bookmarks in two phases: structure, briefs, then batches of 50, 50 and 1 with their progress', async () => {
    const ids = spaces.large.ids;
    const briefs = Object.entries(ids)
      .filter(([title]) => title !== 'Hundred')
      .map(([title, id]) => ({ id, title, domain: 'example.com' }));
    assert.equal(briefs.length, 101);
    const structure = [{ name: 'Tech', children: [{ name: 'Tools', children: [] }] }, { name: 'Tools', children: [] }];
    const phase1 = held();
    const batches = held();
    const { page, desktop } = await open(spaces.large.spaceId, {
      ai_organize_phase1: phase1.handler,
      get_bookmarks_brief_for_analysis: briefs,
      ai_organize_phase2_batch: batches.handler,
    });
    await page.getByRole('button', { name: 'Select All' }).click();
    await footerReads(page, 'Selected: 102 items (approx. 101 bookmarks)');
    await startButton(page).click();

    const structureCall = await phase1.call(0);
    await page.getByText('Designing the folder structure...').waitFor();
    await page.getByText('Estimated time: about 4-6 minutes, please wait').waitFor();
    assert.equal(await page.getByRole('progressbar').count(), 0);
    assert.deepEqual(tracked(desktop, 'ai_organize_started'), [{ bookmarkCount: 101, mode: 'two_phase' }]);
    structureCall.resolve({ structure });

    for (const [i, size, percent] of [[0, 50, '33%'], [1, 50, '66%'], [2, 1, '99%']]) {
      const batch = await batches.call(i);
      await page.getByTestId('progress-percent').filter({ hasText: percent }).waitFor();
      await page.getByText('Placing bookmarks into folders...').waitFor();
      assert.equal(batch.args.locale, 'en');
      assert.equal(batch.args.input.batchIndex, i);
      assert.equal(batch.args.input.totalBatches, 3);
      assert.equal(batch.args.input.bookmarks.length, size);
      assert.deepEqual(batch.args.input.bookmarks, briefs.slice(i * 50, i * 50 + size));
      assert.deepEqual(batch.args.input.folders, ['Tech', 'Tech/Tools', 'Tools']);
      // Strictly one after another: the next batch waits for this answer.
      assert.equal(batches.count, i + 1);
      batch.resolve({
        assignments: batch.args.input.bookmarks.map((b, k) => ({ bookmarkId: b.id, folderPath: k % 2 ? 'Tools' : 'Tech/Tools' })),
      });
    }
    await page.getByTestId('organize-preview').waitFor();
    const selected = desktop.callsOf('get_bookmarks_brief_for_analysis')[0].bookmarkIds;
    assert.deepEqual(structureCall.args, { bookmarkIds: selected, locale: 'en' });
    assert.equal(selected.length, 102);
    assert.equal(desktop.callsOf('ai_organize_analyze').length, 0);
    assert.equal(await page.getByTestId('folders-to-create').innerText(), 'Will create 3 new folders');
    assert.equal(await page.getByTestId('bookmarks-to-move').innerText(), 'Will move 101 bookmarks');
    // Tech/Tools is the nested folder, not the top-level one of the same name.
    const nested = page.locator('[data-testid=pane-after] [data-folder="Tech"] [data-folder="Tools"] [data-testid=after-bookmark]');
    assert.equal(await nested.count(), 51);
  });

  it('drops a cancelled run: its later answers never change the page, also while a newer run waits', async () => {
    const ids = spaces.large.ids;
    const phase1 = held();
    const batches = held();
    const analyze = held();
    const { page } = await open(spaces.large.spaceId, {
      ai_organize_phase1: phase1.handler,
      get_bookmarks_brief_for_analysis: [{ id: ids['Page 1'], title: 'Page 1', domain: 'example.com' }],
      ai_organize_phase2_batch: batches.handler,
      ai_organize_analyze: analyze.handler,
    });
    await page.getByRole('button', { name: 'Select All' }).click();
    await startButton(page).click();
    const stale = await phase1.call(0);
    await page.getByRole('button', { name: 'Cancel' }).click();
    await footerReads(page, 'Selected: 102 items (approx. 101 bookmarks)');
    assert.equal((await checkedIds(page)).length, 102);

    // A newer, single-phase run starts and waits; then the cancelled one finishes underneath it.
    await tick(page, ids['One more']);
    await footerReads(page, 'Selected: 101 items (approx. 100 bookmarks)');
    await startButton(page).click();
    const fresh = await analyze.call(0);
    stale.resolve({ structure: [{ name: 'Stale', children: [] }] });
    // The cancelled run still sends its remaining requests; their answers are dropped.
    const staleBatch = await batches.call(0);
    staleBatch.resolve({ assignments: [{ bookmarkId: ids['Page 1'], folderPath: 'Stale' }] });
    // One more round trip over the bridge, so the page has taken the stale answer in.
    await page.evaluate(() => window.__QUORVELLINE_DESKTOP__.invoke('get_api_token'));
    await page.getByText('Analyzing 100 bookmarks').waitFor();
    assert.equal(await page.getByTestId('progress-text').textContent(), 'Analyzing 100 bookmarks');
    assert.equal(await page.getByRole('progressbar').count(), 0);

    fresh.resolve({ suggestedStructure: [{ name: 'Fresh', children: [], bookmarkIds: [ids['Page 1']] }], bookmarkMoves: [] });
    await page.getByTestId('organize-preview').waitFor();
    assert.deepEqual(await page.locator('[data-testid=after-folder]').allInnerTexts(), ['Fresh\nNew']);
  });

  it('keeps the ticks and shows the failure text when a command rejects, in either mode', async () => {
    const ids = spaces.large.ids;
    const cases = [
      // language, what to tick, answers, banner
      ['en', [ids.Hundred], { ai_organize_analyze: rejectWith('VALIDATION_ERROR', '单次最多整理 150 个书签') }, 'Analysis failed, please try again'],
      [
        'zh',
        null,
        {
          ai_organize_phase1: { structure: [{ name: 'A', children: [] }] },
          get_bookmarks_brief_for_analysis: Array.from({ length: 60 }, (_, i) => ({ id: `x${i}`, title: 'x', domain: 'd' })),
          ai_organize_phase2_batch: (args) => {
            if (args.input.batchIndex === 1) throw { code: 'AI_ERROR', message: 'upstream 502' };
            return { assignments: [] };
          },
        },
        '分析失败，请重试',
      ],
    ];
    for (const [language, toTick, handlers, banner] of cases) {
      const { page, desktop } = await open(spaces.large.spaceId, handlers, { language });
      if (toTick) for (const id of toTick) await tick(page, id);
      else await page.getByRole('button', { name: '全选' }).click();
      const before = await footer(page).textContent();
      const ticked = await checkedIds(page);
      await page.getByRole('button', { name: language === 'en' ? 'Start Analysis' : '开始分析' }).click();
      await page.getByTestId('organize-error').filter({ hasText: banner }).waitFor();
      assert.equal(await footer(page).textContent(), before, language);
      assert.deepEqual(await checkedIds(page), ticked, language);
      assert.equal(await page.locator('[data-step=select]').getAttribute('data-state'), 'current');
      if (!toTick) assert.equal(desktop.callsOf('ai_organize_phase2_batch').length, 2);
      await page.context().close();
    }
  });
});

