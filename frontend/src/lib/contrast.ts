// Text colours picked for legibility on a coloured background, by the WCAG contrast ratio.

export type Rgb = readonly [number, number, number];

/** Least ratios for normal text and for large text (at least 24 px, or 18.66 px bold). */
export const AA_NORMAL = 4.5;
export const AA_LARGE = 3;

export const WHITE = '#ffffff';
export const DARK = '#0f172a';
const BLACK = '#000000';

/** "#rgb", "#rrggbb" (an alpha part is ignored) as 0-255 channels; null for anything else. */
export function parseHexColor(text: string): Rgb | null {
  const m = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(text.trim());
  if (!m) return null;
  let hex = m[1];
  if (hex.length <= 4) hex = [...hex].map((c) => c + c).join('');
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as unknown as Rgb;
}

export function relativeLuminance([r, g, b]: Rgb): number {
  const linear = (c: number) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const [hi, lo] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** The colour halfway between two, as a gradient draws it in the middle. */
export function midpoint(a: Rgb, b: Rgb): Rgb {
  return [0, 1, 2].map((i) => Math.round((a[i] + b[i]) / 2)) as unknown as Rgb;
}

/**
 * White where it reaches `minRatio` on `background`, else the page's dark text colour, else black
 * (black reaches 4.58 on any colour). Null when the background is not a colour this reads.
 */
export function readableTextColor(background: string | Rgb, minRatio = AA_NORMAL): string | null {
  const bg = typeof background === 'string' ? parseHexColor(background) : background;
  if (!bg) return null;
  for (const text of [WHITE, DARK]) {
    if (contrastRatio(parseHexColor(text)!, bg) >= minRatio) return text;
  }
  return BLACK;
}
