// The AI organise page when another space is chosen in the header, or the one being organised is
// deleted by another client: the proposal, its counts, Re-analyze and the apply stay with the space
// the bookmarks were picked in, and a selection never goes over to another space. The commands are
// done through the server's API (organizeThroughApi), so the server shows where folders were made
// and bookmarks moved.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { deferred, held } from './lib/fake-desktop.mjs';
import { useServer } from './lib/journey.mjs';
import { LOOKS, overflowing, shoot } from './lib/looks.mjs';
import {
  checkedIds,
  chooseSpace,
  footerReads,
  openOrganize,
  organizeThroughApi,
  spaceShape,
  startButton,
} from './lib/organize-page.mjs';
import { apiClient, seedSpace } from './lib/seed.mjs';

const server = useServer({
  async seed() {
    // The default space holds something, so a selection that went over to it would be seen.
    const api = apiClient(server);
    const home = (await api.get('/spaces')).find((s) => s.isDefault);
    await api.post('/bookmarks', { spaceId: home.id, title: 'Home one', url: 'https://example.com/home', isFolder: false });
  },
});

let seeds = 0;
/** The space organised, and the one chosen later, which already has a top-level folder "Sorted". */
async function twoSpaces() {
  seeds += 1;
  const picked = await seedSpace(
    server,
    [{ title: 'Alpha guide' }, { title: 'Beta notes' }, { folder: 'Old', children: [{ title: 'Gamma' }] }],
    { name: `Reading pile ${seeds}` },
  );
  const chosen = await seedSpace(server, [{ folder: 'Sorted' }, { title: 'Other one' }], { name: `Chosen later ${seeds}` });
  return { picked, chosen };
}

const texts = (page, testId) => page.getByTestId(testId).evaluateAll((rows) => rows.map((r) => r.textContent.trim()));
const selectAll = (page) => page.getByRole('button', { name: 'Select All' }).click();
const preview = (page) => page.getByTestId('organize-preview').waitFor();

describe('another space chosen', () => {
  it('Re-analyze and Confirm Apply still work on the proposal’s space, and View Bookmarks opens it', async () => {
    const { picked, chosen } = await twoSpaces();
    const { page, desktop } = await openOrganize(server, picked.spaceId, organizeThroughApi(server));
    await selectAll(page);
    await footerReads(page, 'Selected: 4 items (approx. 3 bookmarks)');
    await startButton(page).click();
    await preview(page);
    await chooseSpace(page, chosen.space.name);

    await page.getByRole('button', { name: 'Re-analyze' }).click();
    await preview(page);
    const [first, again] = desktop.callsOf('ai_organize_analyze').map((a) => a.bookmarkIds);
    assert.deepEqual(again, first);
    await page.getByRole('button', { name: 'Confirm Apply' }).click();
    await page.getByTestId('organize-done').waitFor();
    assert.deepEqual(desktop.callsOf('ai_organize_apply').map((a) => a.spaceId), [picked.spaceId]);
    assert.deepEqual(await spaceShape(server, picked.spaceId), [{ Old: [] }, { Sorted: ['Alpha guide', 'Beta notes', 'Gamma'] }]);
    assert.deepEqual(await spaceShape(server, chosen.spaceId), [{ Sorted: [] }, 'Other one']);
    assert.equal(await page.getByTestId('done-summary').textContent(), 'Created 1 folders, moved 3 bookmarks');
    assert.equal(
      await page.getByTestId('organize-space-note').textContent(),
      `Organized the space "${picked.space.name}". View Bookmarks opens it.`,
    );

    await page.getByRole('button', { name: 'View Bookmarks' }).click();
    await page.getByTestId('space-selector').filter({ hasText: picked.space.name }).waitFor();
    await page.getByTestId('bookmark-list').getByText('Sorted').waitFor();
  });

  it('keeps showing and counting the proposal’s space in the preview, and names it', async () => {
    const { picked, chosen } = await twoSpaces();
    const { page } = await openOrganize(server, picked.spaceId, organizeThroughApi(server));
    await selectAll(page);
    await startButton(page).click();
    await preview(page);
    const proposal = page.getByTestId('after-bookmark').first();
    await proposal.waitFor();
    assert.deepEqual(await texts(page, 'before-row'), ['Alpha guide', 'Beta notes', 'Old', 'Gamma']);

    await chooseSpace(page, chosen.space.name);
    // Give the page the time to read the chosen space, as it did before.
    await page.waitForTimeout(500);
    assert.deepEqual(await texts(page, 'before-row'), ['Alpha guide', 'Beta notes', 'Old', 'Gamma']);
    assert.deepEqual(await texts(page, 'after-bookmark'), ['Alpha guide', 'Beta notes', 'Gamma']);
    // "Sorted" of the chosen space is no folder the apply would use.
    assert.equal(await page.getByTestId('folders-to-create').innerText(), 'Will create 1 new folders');
    assert.equal(await page.getByTestId('folders-to-reuse').count(), 0);
    assert.equal(
      await page.getByTestId('organize-space-note').textContent(),
      `This proposal is for the space "${picked.space.name}" and is applied there, not in "${chosen.space.name}". ` +
        `Choose Reselect to organize "${chosen.space.name}".`,
    );
  });

  it('never takes a selection over to another space, whichever step the page is at', async () => {
    const { picked, chosen } = await twoSpaces();
    // Each analysis waits for the journey's answer.
    const analyses = held();
    const { page, desktop } = await openOrganize(server, picked.spaceId, { ai_organize_analyze: analyses.handler });
    const nothingTicked = async (where) => {
      await footerReads(page, 'Selected: 0 items (approx. 0 bookmarks)');
      assert.deepEqual(await checkedIds(page), [], where);
      assert.equal(await startButton(page).isDisabled(), true, where);
    };
    const cases = [
      // what is ticked, how the page is at the select step again after the change of space
      ['all, while picking', selectAll, async () => chooseSpace(page, chosen.space.name)],
      [
        'one bookmark, while picking',
        () => page.getByTestId('picker-row').filter({ hasText: 'Beta notes' }).getByRole('checkbox').click(),
        async () => chooseSpace(page, chosen.space.name),
      ],
      [
        'all, then Cancel during the analysis',
        selectAll,
        async () => {
          await startButton(page).click();
          await analyses.call(0);
          await chooseSpace(page, chosen.space.name);
          await page.getByRole('button', { name: 'Cancel' }).click();
        },
      ],
      [
        'all, then an analysis that fails',
        selectAll,
        async () => {
          await startButton(page).click();
          const analysis = await analyses.call(1);
          await chooseSpace(page, chosen.space.name);
          analysis.reject({ code: 'AI_ERROR', message: 'upstream 502' });
          await page.getByTestId('organize-error').filter({ hasText: 'Analysis failed, please try again' }).waitFor();
        },
      ],
    ];
    for (const [what, tickIn, change] of cases) {
      await chooseSpace(page, picked.space.name);
      await page.getByTestId('picker-row').filter({ hasText: 'Alpha guide' }).waitFor();
      await tickIn(page);
      await page.waitForFunction(
        () => document.querySelector('[data-testid=picker-footer]')?.textContent !== 'Selected: 0 items (approx. 0 bookmarks)',
      );
      await change();
      await page.getByTestId('picker-row').filter({ hasText: 'Other one' }).waitFor();
      await nothingTicked(`${what}: the chosen space`);
      // Nor does it come back with its own space.
      await chooseSpace(page, picked.space.name);
      await page.getByTestId('picker-row').filter({ hasText: 'Alpha guide' }).waitFor();
      await nothingTicked(`${what}: back in its space`);
    }
    // Only the picked space's bookmarks were ever sent.
    const sent = desktop.callsOf('ai_organize_analyze').flatMap((a) => a.bookmarkIds);
    assert.ok(sent.length > 0);
    assert.deepEqual(sent.filter((id) => !Object.values(picked.ids).includes(id)), []);
  });
});

describe('the proposal’s space deleted elsewhere', () => {
  it('offers neither Re-analyze nor Confirm Apply, sends nothing for the default space, and Reselect starts afresh there', async () => {
    const gone = await seedSpace(server, [{ title: 'Doomed one' }, { title: 'Doomed two' }], { name: 'Soon gone' });
    const { page, desktop } = await openOrganize(server, gone.spaceId, organizeThroughApi(server));
    await selectAll(page);
    await startButton(page).click();
    await preview(page);
    await gone.api.delete(`/spaces/${gone.spaceId}`);

    const confirm = page.getByRole('button', { name: 'Confirm Apply' });
    const reanalyze = page.getByRole('button', { name: 'Re-analyze' });
    await confirm.click();
    await page.getByTestId('organize-error').filter({ hasText: 'The space "Soon gone" no longer exists' }).waitFor();
    await page.getByTestId('space-selector').filter({ hasNotText: 'Soon gone' }).waitFor();
    await reanalyze.click({ force: true });
    await confirm.click({ force: true });
    await page.waitForTimeout(300);
    const analysed = desktop.callsOf('ai_organize_analyze').map((a) => a.bookmarkIds);
    assert.deepEqual(analysed, [[gone.ids['Doomed one'], gone.ids['Doomed two']]]);
    assert.deepEqual(desktop.callsOf('ai_organize_apply').map((a) => a.spaceId), [gone.spaceId]);
    assert.equal(await confirm.isDisabled(), true);
    assert.equal(await reanalyze.isDisabled(), true);
    assert.deepEqual(await texts(page, 'before-row'), ['Doomed one', 'Doomed two']);

    await page.getByRole('button', { name: 'Reselect' }).click();
    await page.getByTestId('picker-row').filter({ hasText: 'Home one' }).waitFor();
    await footerReads(page, 'Selected: 0 items (approx. 0 bookmarks)');
    assert.equal(await startButton(page).isDisabled(), true);
    assert.equal(await page.getByTestId('organize-error').count(), 0);
  });
});

describe('looks', () => {
  for (const look of LOOKS) {
    it(`the analysis, the preview and the summary of a proposal for another space, ${look.language} ${look.theme}`, async () => {
      const { picked, chosen } = await twoSpaces();
      const zh = look.language === 'zh';
      const answers = organizeThroughApi(server);
      const analysis = deferred();
      const { page } = await openOrganize(
        server,
        picked.spaceId,
        { ...answers, ai_organize_analyze: (args) => analysis.promise.then(() => answers.ai_organize_analyze(args)) },
        look,
      );
      await page.getByRole('button', { name: zh ? '全选' : 'Select All' }).click();
      await page.getByRole('button', { name: zh ? '开始分析' : 'Start Analysis' }).click();
      await chooseSpace(page, chosen.space.name);
      // Away from the menu, so no row of the sidebar shows its hover colour.
      await page.mouse.move(700, 780);
      await page.getByTestId('organize-space-note').waitFor();
      assert.deepEqual(await page.evaluate(overflowing), []);
      await shoot(page, 'organize-other-space-analyzing', look);

      analysis.resolve();
      await preview(page);
      await page.getByTestId('folders-to-create').waitFor();
      assert.deepEqual(await page.evaluate(overflowing), []);
      await shoot(page, 'organize-other-space-preview', look);

      await page.getByRole('button', { name: zh ? '确认应用' : 'Confirm Apply' }).click();
      await page.getByTestId('organize-done').waitFor();
      assert.deepEqual(await page.evaluate(overflowing), []);
      await shoot(page, 'organize-other-space-done', look);
    });
  }
});
