import { AA_LARGE, WHITE, midpoint, parseHexColor, readableTextColor } from '../../lib/contrast';
import { unicodeHost } from '../../lib/idn';

// Grid covers of bookmarks without a screenshot: a gradient picked from the URL and a letter of
// its host, so a card is recognisable before (or without) any picture.

export const coverGradients: readonly (readonly [string, string])[] = [
  ['#667eea', '#764ba2'],
  ['#f093fb', '#f5576c'],
  ['#4facfe', '#00f2fe'],
  ['#43e97b', '#38f9d7'],
  ['#fa709a', '#fee140'],
  ['#a8edea', '#fed6e3'],
  ['#d299c2', '#fef9d7'],
  ['#89f7fe', '#66a6ff'],
  ['#fddb92', '#d1fdff'],
  ['#a1c4fd', '#c2e9fb'],
];

export const folderGradient = ['#fbbf24', '#f59e0b'] as const;

/**
 * Like the tag hash, but the running value is not wrapped: only the shifted part is (`<<` works on
 * 32 bits). Each step grows the value by less than 2^32, so doubles stay exact for any real URL.
 */
export function coverGradientIndex(url: string): number {
  let h = 0;
  for (let i = 0; i < url.length; i += 1) h = (h << 5) - h + url.charCodeAt(i);
  return Math.abs(h) % coverGradients.length;
}

/** The CSS background of a cover: 135 degrees, the URL's pair, or the folder pair without a URL. */
export function coverBackground(url: string | null | undefined): string {
  const [from, to] = url ? coverGradients[coverGradientIndex(url)] : folderGradient;
  return `linear-gradient(135deg, ${from}, ${to})`;
}

/** The colour of a cover's letter: legible as large text on the middle of its gradient. */
export function coverLetterColor(url: string | null | undefined): string {
  const [from, to] = url ? coverGradients[coverGradientIndex(url)] : folderGradient;
  return readableTextColor(midpoint(parseHexColor(from)!, parseHexColor(to)!), AA_LARGE) ?? WHITE;
}

/** The letter on a cover: the host's first character without a leading "www.", upper case. */
export function coverLetter(url: string | null | undefined): string {
  if (!url) return 'F';
  let host = hostName(url);
  if (host === null) return 'B';
  if (host.startsWith('www.')) host = host.slice(4);
  const first = [...host][0];
  return first ? first.toUpperCase() : 'B';
}

/** The host name shown beside a bookmark, in its Unicode form, or null when the URL does not parse. */
export function hostName(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    return unicodeHost(new URL(url).hostname) || null;
  } catch {
    return null;
  }
}
