// Journeys through the AI organise page in the desktop window: picking and applying. The tree comes
// from the real server, the organisation commands from a bridge each journey scripts.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { baseDesktopAnswers, installScriptedDesktop } from './lib/fake-desktop.mjs';
import { newPage } from './lib/journey.mjs';
import { footer, footerReads, organizeJourneys, row, startButton, tick, tracked } from './lib/organize-page.mjs';
import { seedSpace } from './lib/seed.mjs';

const { server, spaces, open } = organizeJourneys();

describe('picking', () => {
  it('counts items and bookmarks apart, warns about empty folders, and offers Start only with bookmarks', async () => {
    const { page } = await open(spaces.small.spaceId);
    const ids = spaces.small.ids;
    await footerReads(page, 'Selected: 0 items (approx. 0 bookmarks)');
    assert.equal(await startButton(page).isDisabled(), true);
    // Levels 0 and 1 start open; the third level is closed. Folders show what they hold.
    assert.equal(await row(page, ids.s1).isVisible(), true);
    assert.equal(await row(page, ids.Low).isVisible(), true);
    assert.equal(await row(page, ids.d1).count(), 0);
    assert.equal((await row(page, ids.F).textContent()).trim(), 'F(5)');
    assert.equal((await row(page, ids.E1).textContent()).trim(), 'E1');

    const steps = [
      // action, footer, tone, Start enabled
      [() => tick(page, ids.F), 'Selected: 7 items (approx. 5 bookmarks)', 'count', true],
      [() => tick(page, ids.s1), 'Selected: 6 items (approx. 5 bookmarks)', 'count', true],
      [() => tick(page, ids.F), 'Selected: 0 items (approx. 0 bookmarks)', 'count', false],
      [() => tick(page, ids.E1), 'Selected 1 empty folders, no bookmarks to analyze', 'empty', false],
      [() => row(page, ids.E2).getByText('E2').click(), 'Selected 2 empty folders, no bookmarks to analyze', 'empty', false],
      [() => tick(page, ids.t), 'Selected: 3 items (approx. 1 bookmarks)', 'count', true],
      [() => page.getByRole('button', { name: 'Select All' }).click(), 'Selected: 14 items (approx. 7 bookmarks)', 'count', true],
      [() => page.getByRole('button', { name: 'Clear All' }).click(), 'Selected: 0 items (approx. 0 bookmarks)', 'count', false],
    ];
    for (const [act, text, tone, enabled] of steps) {
      await act();
      await footerReads(page, text);
      assert.equal(await footer(page).getAttribute('data-tone'), tone, text);
      assert.equal(await startButton(page).isEnabled(), enabled, text);
    }
  });
});

describe('preview', () => {
  it('tells the folders applying makes from the ones of the space it uses, as apply finds them', async () => {
    const ids = spaces.small.ids;
    // The space has F (holding S), E1, E2 and Deep (holding Mid).
    const folder = (name, children = []) => ({ name, children, bookmarkIds: [] });
    const proposal = {
      suggestedStructure: [
        { ...folder('F', [folder('S', [folder('New sub')])]), bookmarkIds: [ids.t] },
        folder('Fresh', [folder('E1')]),
        folder('f'),
        folder('Deep', [folder('Mid')]),
        folder('Fresh'),
      ],
      bookmarkMoves: [{ bookmarkId: ids.t, targetPath: ['F'] }],
    };
    const { page } = await open(spaces.small.spaceId, { ai_organize_analyze: proposal });
    await tick(page, ids.t);
    await startButton(page).click();
    await page.getByTestId('organize-preview').waitFor();

    const badges = await page.locator('[data-testid=after-folder]').evaluateAll((rows) =>
      rows.map((r) => `${'  '.repeat(Number(r.dataset.depth))}${r.innerText.replace(/\s+/g, ' ').trim()}`),
    );
    assert.deepEqual(badges, [
      'F Existing',
      '  S Existing',
      '    New sub New',
      'Fresh New',
      '  E1 New', // only the top-level E1 exists
      'f New', // letter case counts
      'Deep Existing',
      '  Mid Existing',
      'Fresh New', // the same new folder, made once
    ]);
    assert.equal(await page.getByTestId('folders-to-create').innerText(), 'Will create 4 new folders');
    assert.equal(await page.getByTestId('folders-to-reuse').innerText(), 'Will use 4 existing folders');
  });
});

describe('applying', () => {
  it('stays in the preview when the apply fails, then shows the summary and leads back to the bookmarks', async () => {
    const ids = spaces.small.ids;
    const proposal = {
      suggestedStructure: [{ name: 'Letters', children: [], bookmarkIds: [ids.b1, ids.t] }],
      bookmarkMoves: [
        { bookmarkId: ids.b1, targetPath: ['Letters'] },
        { bookmarkId: ids.t, targetPath: ['Letters'] },
      ],
    };
    let applies = 0;
    const { page, desktop } = await open(spaces.small.spaceId, {
      ai_organize_analyze: proposal,
      ai_organize_apply: () => {
        applies += 1;
        if (applies === 1) throw { code: 'DATABASE_ERROR', message: 'disk I/O error' };
        return { foldersCreated: 1, bookmarksMoved: 2 };
      },
    });
    await tick(page, ids.F);
    await tick(page, ids.t);
    await startButton(page).click();
    await page.getByTestId('organize-preview').waitFor();

    const confirm = page.getByRole('button', { name: 'Confirm Apply' });
    await confirm.click();
    await page.getByTestId('organize-error').filter({ hasText: 'Failed to apply, please try again' }).waitFor();
    assert.equal(await page.getByTestId('organize-preview').isVisible(), true);
    assert.equal(await confirm.isEnabled(), true);
    // What the preview shows is what goes back; the page never names a parent folder.
    assert.deepEqual(desktop.callsOf('ai_organize_apply')[0], { result: proposal, spaceId: spaces.small.spaceId });

    await confirm.click();
    await page.getByTestId('organize-done').waitFor();
    assert.equal(await page.getByTestId('organize-error').count(), 0);
    assert.equal(await page.getByTestId('done-summary').textContent(), 'Created 1 folders, moved 2 bookmarks');
    assert.deepEqual(
      await page.locator('[data-step]').evaluateAll((steps) => steps.map((s) => s.dataset.state)),
      ['complete', 'complete', 'complete'],
    );
    assert.deepEqual(tracked(desktop, 'ai_organize_applied'), [{ foldersCreated: 1, bookmarksMoved: 2, mode: 'single_phase' }]);

    // Organise more starts over with nothing ticked.
    await page.getByRole('button', { name: 'Organize More' }).click();
    await footerReads(page, 'Selected: 0 items (approx. 0 bookmarks)');
    await tick(page, ids.t);
    await startButton(page).click();
    await page.getByTestId('organize-preview').waitFor();
    await confirm.click();
    await page.getByRole('button', { name: 'View Bookmarks' }).click();
    await page.getByTestId('bookmark-list').waitFor();
    assert.equal(new URL(page.url()).pathname, '/');
  });

  it('applies into the space the proposal was made for, whichever is current by then; once that space is gone, says so and applies nothing', async () => {
    const away = await seedSpace(server, [{ title: 'x1' }, { title: 'x2' }], { name: 'Elsewhere soon' });
    const proposal = (id) => ({
      suggestedStructure: [{ name: 'Sorted', children: [], bookmarkIds: [id] }],
      bookmarkMoves: [{ bookmarkId: id, targetPath: ['Sorted'] }],
    });
    const { page, desktop } = await open(away.spaceId, {
      ai_organize_analyze: (args) => proposal(args.bookmarkIds[0]),
      ai_organize_apply: (args, i) => {
        // What the desktop command answers for a space that is not there.
        if (i === 1) throw { code: 'VALIDATION_ERROR', message: `space_id '${args.spaceId}' 不存在于 spaces 表中` };
        return { foldersCreated: 1, bookmarksMoved: 1 };
      },
    });
    const switchTo = async (name) => {
      await page.getByTestId('space-selector').click();
      await page.getByRole('menuitem', { name }).click();
      await page.getByTestId('space-selector').filter({ hasText: name }).waitFor();
    };
    const confirm = page.getByRole('button', { name: 'Confirm Apply' });

    // Another space becomes current while the proposal is shown.
    await tick(page, away.ids.x1);
    await startButton(page).click();
    await page.getByTestId('organize-preview').waitFor();
    await switchTo(spaces.large.space.name);
    await confirm.click();
    await page.getByTestId('organize-done').waitFor();
    assert.deepEqual(desktop.callsOf('ai_organize_apply').map((a) => a.spaceId), [away.spaceId]);

    // Back in that space, another client deletes it before Confirm Apply.
    await switchTo('Elsewhere soon');
    await page.getByRole('button', { name: 'Organize More' }).click();
    await tick(page, away.ids.x2);
    await startButton(page).click();
    await page.getByTestId('organize-preview').waitFor();
    await away.api.delete(`/spaces/${away.spaceId}`);
    await confirm.click();
    const said = 'The space "Elsewhere soon" no longer exists; it may have been deleted elsewhere.';
    await page.getByTestId('organize-error').filter({ hasText: said }).waitFor();
    await page.locator('[data-sonner-toast]', { hasText: 'The space "Elsewhere soon" no longer exists' }).waitFor();
    assert.equal(await confirm.isDisabled(), true);
    await confirm.click({ force: true });
    await page.waitForTimeout(300);
    assert.deepEqual(desktop.callsOf('ai_organize_apply').map((a) => a.spaceId), [away.spaceId, away.spaceId]);
  });

  it('sends a two-phase proposal to its own command, whole', async () => {
    const ids = spaces.large.ids;
    const result = {
      structure: [{ name: 'Pages', children: [] }],
      assignments: [],
    };
    const briefs = Object.entries(ids)
      .filter(([title]) => title.startsWith('Page'))
      .map(([title, id]) => ({ id, title, domain: 'example.com' }));
    const { page, desktop } = await open(spaces.large.spaceId, {
      ai_organize_phase1: { structure: result.structure },
      get_bookmarks_brief_for_analysis: briefs,
      ai_organize_phase2_batch: (args) => ({
        assignments: args.input.bookmarks.map((b) => ({ bookmarkId: b.id, folderPath: 'Pages' })),
      }),
      ai_organize_apply_two_phase: { foldersCreated: 1, bookmarksMoved: 100 },
    });
    await page.getByRole('button', { name: 'Select All' }).click();
    await startButton(page).click();
    await page.getByTestId('organize-preview').waitFor();
    await page.getByRole('button', { name: 'Confirm Apply' }).click();
    await page.getByTestId('organize-done').waitFor();
    const [sent] = desktop.callsOf('ai_organize_apply_two_phase');
    assert.equal(sent.spaceId, spaces.large.spaceId);
    assert.deepEqual(sent.result.structure, result.structure);
    assert.equal(sent.result.assignments.length, 100);
    assert.equal(desktop.callsOf('ai_organize_apply').length, 0);
    assert.deepEqual(tracked(desktop, 'ai_organize_applied'), [{ foldersCreated: 1, bookmarksMoved: 100, mode: 'two_phase' }]);
  });
});

describe('without a space', () => {
  it('keeps the spinner and Start disabled', async () => {
    const page = await newPage();
    // The space list never arrives, so no space becomes current.
    await page.route('**/api/spaces*', () => {});
    await installScriptedDesktop(page, baseDesktopAnswers(server));
    await page.goto(server.url('/ai/organize'));
    await page.getByTestId('organize-picker').getByRole('status').waitFor();
    assert.equal(await startButton(page).isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: 'Select All' }).isDisabled(), true);
  });
});
