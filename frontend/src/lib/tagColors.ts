// The tag hues shared by the sidebar, the tag chips, the tag input and the tag menu.

export interface TagHue {
  name: string;
  /** The reference value: what a chosen colour is stored as. */
  color: string;
}

export const tagColorPalette: readonly TagHue[] = [
  { name: 'red', color: '#ef4444' },
  { name: 'orange', color: '#f97316' },
  { name: 'amber', color: '#f59e0b' },
  { name: 'yellow', color: '#eab308' },
  { name: 'lime', color: '#84cc16' },
  { name: 'green', color: '#22c55e' },
  { name: 'emerald', color: '#10b981' },
  { name: 'teal', color: '#14b8a6' },
  { name: 'cyan', color: '#06b6d4' },
  { name: 'sky', color: '#0ea5e9' },
  { name: 'blue', color: '#3b82f6' },
  { name: 'indigo', color: '#6366f1' },
  { name: 'violet', color: '#8b5cf6' },
  { name: 'purple', color: '#a855f7' },
  { name: 'fuchsia', color: '#d946ef' },
  { name: 'pink', color: '#ec4899' },
  { name: 'rose', color: '#f43f5e' },
];

/** The palette index of a tag without a colour: a 32-bit string hash over UTF-16 code units. */
export function tagColorIndex(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i += 1) h = (Math.imul(h, 31) + name.charCodeAt(i)) | 0;
  // Math.abs works on doubles, so the most negative hash gives 2^31 rather than overflowing.
  return Math.abs(h) % tagColorPalette.length;
}

/** The colour a tag is drawn in: its own when it has one, else its palette hue. */
export function tagDisplayColor(name: string, color: string | null | undefined): string {
  return color ? color : tagColorPalette[tagColorIndex(name)].color;
}
