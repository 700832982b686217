import { describe, expect, it } from 'vitest';
import { coverGradientIndex, coverGradients, coverLetterColor, folderGradient } from '../components/bookmarks/cover';
import { AA_LARGE, AA_NORMAL, contrastRatio, DARK, midpoint, parseHexColor, readableTextColor, WHITE } from './contrast';
import { tagColorPalette } from './tagColors';

const rgb = (hex: string) => parseHexColor(hex)!;

describe('contrast', () => {
  it.each([
    ['#fff', [255, 255, 255]],
    ['#FFFFFF', [255, 255, 255]],
    [' #0a0B0c ', [10, 11, 12]],
    ['#1238', [17, 34, 51]],
    ['#12345680', [18, 52, 86]],
    ['#12345', null],
    ['red', null],
    ['rgb(1, 2, 3)', null],
    ['', null],
  ])('reads %j as %j', (text, channels) => {
    expect(parseHexColor(text)).toEqual(channels);
  });

  it.each([
    ['#ffffff', '#000000', 21],
    ['#000000', '#ffffff', 21],
    ['#777777', '#ffffff', 4.48],
    ['#3b82f6', '#ffffff', 3.68],
    ['#eab308', '#ffffff', 1.92],
    ['#abcdef', '#abcdef', 1],
  ])('ratio of %s and %s is %d', (a, b, ratio) => {
    expect(contrastRatio(rgb(a), rgb(b))).toBeCloseTo(ratio, 2);
  });

  it.each([
    ['#1e3a8a', AA_NORMAL, WHITE],
    ['#eab308', AA_NORMAL, DARK],
    ['#84cc16', AA_NORMAL, DARK],
    // Neither white (4.47) nor the dark text (4.0) is enough here; black is.
    ['#6366f1', AA_NORMAL, '#000000'],
    // Large text needs less: white stays on a mid blue.
    ['#3b82f6', AA_LARGE, WHITE],
    ['not a colour', AA_NORMAL, null],
  ])('text on %s (at least %d) is %s', (background, least, text) => {
    expect(readableTextColor(background, least)).toBe(text);
  });

  it('gives every palette colour chip text that reaches the normal-text ratio', () => {
    for (const { color } of tagColorPalette) {
      expect(contrastRatio(rgb(readableTextColor(color)!), rgb(color)), color).toBeGreaterThanOrEqual(AA_NORMAL);
    }
  });

  it('gives every cover a letter that reaches the large-text ratio in the middle of its gradient', () => {
    // A URL per gradient: walk short URLs until each of the ten has been met.
    const met = new Map<number, string>();
    for (let i = 0; met.size < coverGradients.length && i < 1000; i += 1) {
      const url = `https://site${i}.example`;
      const at = coverGradientIndex(url);
      if (!met.has(at)) met.set(at, url);
    }
    expect(met.size).toBe(coverGradients.length);
    for (const [at, url] of met) {
      const [from, to] = coverGradients[at];
      const ratio = contrastRatio(rgb(coverLetterColor(url)), midpoint(rgb(from), rgb(to)));
      expect(ratio, `${from} to ${to}`).toBeGreaterThanOrEqual(AA_LARGE);
    }
    expect(coverLetterColor(null)).toBe(readableTextColor(midpoint(rgb(folderGradient[0]), rgb(folderGradient[1])), AA_LARGE));
  });
});
