// How tags are drawn on this page: dots and chips in the tag's own colour, or its palette hue.
import { readableTextColor } from '../../lib/contrast';
import { tagColorIndex, tagDisplayColor } from '../../lib/tagColors';

export function hasOwnColor(color: string | null | undefined): color is string {
  return typeof color === 'string' && color !== '';
}

/** The colour of a tag's dot: its own colour, else its palette hue. */
export function tagDotColor(tag: { name: string; color?: string | null }): string {
  return tagDisplayColor(tag.name, tag.color);
}

// Chip classes per palette hue (pale tint, darker text and border; both themes). Written out in
// full so the stylesheet builder sees every class name.
const chipClasses: readonly string[] = [
  'bg-red-50 text-red-700 border-red-200 dark:bg-red-500/15 dark:text-red-300 dark:border-red-500/30',
  'bg-orange-50 text-orange-700 border-orange-200 dark:bg-orange-500/15 dark:text-orange-300 dark:border-orange-500/30',
  'bg-amber-50 text-amber-700 border-amber-200 dark:bg-amber-500/15 dark:text-amber-300 dark:border-amber-500/30',
  'bg-yellow-50 text-yellow-700 border-yellow-200 dark:bg-yellow-500/15 dark:text-yellow-300 dark:border-yellow-500/30',
  'bg-lime-50 text-lime-700 border-lime-200 dark:bg-lime-500/15 dark:text-lime-300 dark:border-lime-500/30',
  'bg-green-50 text-green-700 border-green-200 dark:bg-green-500/15 dark:text-green-300 dark:border-green-500/30',
  'bg-emerald-50 text-emerald-700 border-emerald-200 dark:bg-emerald-500/15 dark:text-emerald-300 dark:border-emerald-500/30',
  'bg-teal-50 text-teal-700 border-teal-200 dark:bg-teal-500/15 dark:text-teal-300 dark:border-teal-500/30',
  'bg-cyan-50 text-cyan-700 border-cyan-200 dark:bg-cyan-500/15 dark:text-cyan-300 dark:border-cyan-500/30',
  'bg-sky-50 text-sky-700 border-sky-200 dark:bg-sky-500/15 dark:text-sky-300 dark:border-sky-500/30',
  'bg-blue-50 text-blue-700 border-blue-200 dark:bg-blue-500/15 dark:text-blue-300 dark:border-blue-500/30',
  'bg-indigo-50 text-indigo-700 border-indigo-200 dark:bg-indigo-500/15 dark:text-indigo-300 dark:border-indigo-500/30',
  'bg-violet-50 text-violet-700 border-violet-200 dark:bg-violet-500/15 dark:text-violet-300 dark:border-violet-500/30',
  'bg-purple-50 text-purple-700 border-purple-200 dark:bg-purple-500/15 dark:text-purple-300 dark:border-purple-500/30',
  'bg-fuchsia-50 text-fuchsia-700 border-fuchsia-200 dark:bg-fuchsia-500/15 dark:text-fuchsia-300 dark:border-fuchsia-500/30',
  'bg-pink-50 text-pink-700 border-pink-200 dark:bg-pink-500/15 dark:text-pink-300 dark:border-pink-500/30',
  'bg-rose-50 text-rose-700 border-rose-200 dark:bg-rose-500/15 dark:text-rose-300 dark:border-rose-500/30',
];

/**
 * How a tag chip is drawn: its own colour with white text where that is legible (else dark text),
 * or the classes of its palette hue.
 */
export function tagChipStyle(tag: { name: string; color?: string | null }): {
  className: string;
  style?: { backgroundColor: string; borderColor: string; color?: string };
} {
  if (hasOwnColor(tag.color)) {
    const style = { backgroundColor: tag.color, borderColor: tag.color };
    const text = readableTextColor(tag.color);
    // A colour written in a form this cannot read keeps white text.
    return text ? { className: '', style: { ...style, color: text } } : { className: 'text-white', style };
  }
  return { className: chipClasses[tagColorIndex(tag.name)] };
}
