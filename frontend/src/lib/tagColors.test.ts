import { describe, expect, it } from 'vitest';
import { tagColorIndex, tagColorPalette, tagDisplayColor } from './tagColors';

// The same hash in exact integer arithmetic, wrapping explicitly.
function referenceIndex(name: string): number {
  let h = 0n;
  for (let i = 0; i < name.length; i += 1) h = BigInt.asIntN(32, h * 31n + BigInt(name.charCodeAt(i)));
  return Number((h < 0n ? -h : h) % 17n);
}

describe('tag colours', () => {
  it.each([
    ['a', 12],
    ['', 0],
  ])('index of %j is %i', (name, index) => {
    expect(tagColorIndex(name)).toBe(index);
  });

  // Long names wrap past 32 bits; the emoji counts as two UTF-16 units.
  it.each(['wrapping beyond thirty-two bits', '标签😀', 'Work', 'work'])('index of %j follows the wrapped hash', (name) => {
    expect(tagColorIndex(name)).toBe(referenceIndex(name));
  });

  it('has the seventeen hues, violet at 12', () => {
    expect(tagColorPalette).toHaveLength(17);
    expect(tagColorPalette[12]).toEqual({ name: 'violet', color: '#8b5cf6' });
  });

  it('draws a tag in its own colour, or its hue when it has none or an empty one', () => {
    expect(tagDisplayColor('a', '#123456')).toBe('#123456');
    expect(tagDisplayColor('a', null)).toBe('#8b5cf6');
    expect(tagDisplayColor('a', '')).toBe('#8b5cf6');
  });
});
