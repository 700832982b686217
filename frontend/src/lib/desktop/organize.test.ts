import { afterEach, describe, expect, it } from 'vitest';
import { type FakeBridge, installFakeBridge } from '../../test/fake-bridge';
import { type BookmarkBrief, flattenFolderPaths, runTwoPhaseOrganize, type TwoPhaseProgress } from './organize';

let bridge: FakeBridge | undefined;

afterEach(() => {
  bridge?.uninstall();
  bridge = undefined;
});

const briefs = (n: number): BookmarkBrief[] =>
  Array.from({ length: n }, (_, i) => ({ id: `b${i}`, title: `B ${i}`, domain: 'example.com' }));

const STRUCTURE = [
  { name: 'Tech', children: [{ name: 'Tools', children: [{ name: 'CLI', children: [] }] }] },
  { name: 'News', children: [] },
];

describe('flattenFolderPaths', () => {
  it('lists every folder, parents first, with the same key the apply command builds', () => {
    expect(flattenFolderPaths(STRUCTURE)).toEqual(['Tech', 'Tech/Tools', 'Tech/Tools/CLI', 'News']);
    expect(flattenFolderPaths([])).toEqual([]);
  });
});

describe('runTwoPhaseOrganize', () => {
  it.each([
    // briefs, batch sizes
    [101, [50, 50, 1]],
    [100, [50, 50]],
    [1, [1]],
    [0, []],
  ])('cuts %i briefs into batches of %o, in order, with their indexes', async (n, sizes) => {
    bridge = installFakeBridge({
      ai_organize_phase1: () => ({ structure: STRUCTURE }),
      get_bookmarks_brief_for_analysis: () => briefs(n),
      ai_organize_phase2_batch: (args) => {
        const input = args!.input as { bookmarks: BookmarkBrief[] };
        return { assignments: input.bookmarks.map((b) => ({ bookmarkId: b.id, folderPath: 'News' })) };
      },
    });
    const progress: TwoPhaseProgress[] = [];
    const result = await runTwoPhaseOrganize(['F', 'x'], 'en', (p) => progress.push(p));

    expect(bridge.calls.map((c) => c.command)).toEqual([
      'ai_organize_phase1',
      'get_bookmarks_brief_for_analysis',
      ...sizes.map(() => 'ai_organize_phase2_batch'),
    ]);
    expect(bridge.calls[0].args).toEqual({ bookmarkIds: ['F', 'x'], locale: 'en' });
    expect(bridge.calls[1].args).toEqual({ bookmarkIds: ['F', 'x'] });
    const batches = bridge.calls.slice(2).map((c) => c.args as { input: Record<string, unknown>; locale: string });
    expect(batches.map((b) => (b.input.bookmarks as unknown[]).length)).toEqual(sizes);
    expect(batches.map((b) => [b.input.batchIndex, b.input.totalBatches, b.locale])).toEqual(
      sizes.map((_, i) => [i, sizes.length, 'en']),
    );
    for (const b of batches) expect(b.input.folders).toEqual(['Tech', 'Tech/Tools', 'Tech/Tools/CLI', 'News']);

    expect(progress).toEqual([
      { phase: 'generating_structure' },
      ...sizes.map((_, i) => ({ phase: 'assigning_bookmarks', currentBatch: i + 1, totalBatches: sizes.length })),
    ]);
    expect(result.structure).toEqual(STRUCTURE);
    expect(result.assignments.map((a) => a.bookmarkId)).toEqual(briefs(n).map((b) => b.id));
  });

  it('ends at the first failing batch with its rejection, sending no later batch', async () => {
    const refusal = { code: 'AI_ERROR', message: 'rate limited' };
    bridge = installFakeBridge({
      ai_organize_phase1: () => ({ structure: STRUCTURE }),
      get_bookmarks_brief_for_analysis: () => briefs(120),
      ai_organize_phase2_batch: (args) => {
        if ((args!.input as { batchIndex: number }).batchIndex === 1) throw refusal;
        return { assignments: [] };
      },
    });
    await expect(runTwoPhaseOrganize(['F'], 'zh', () => {})).rejects.toBe(refusal);
    expect(bridge.calls.filter((c) => c.command === 'ai_organize_phase2_batch').length).toBe(2);
  });
});
