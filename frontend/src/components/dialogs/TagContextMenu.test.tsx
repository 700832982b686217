import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { contrastRatio, parseHexColor } from '../../lib/contrast';
import { tagColorPalette } from '../../lib/tagColors';
import { TagContextMenu } from './TagContextMenu';

afterEach(cleanup);

function openColours(color: string | null) {
  render(
    <TagContextMenu tagId="t1" name="news" count={1} color={color} onRename={vi.fn()} onDelete={vi.fn()} onChangeColor={vi.fn()}>
      <span>news</span>
    </TagContextMenu>,
  );
  fireEvent.contextMenu(screen.getByText('news'), { clientX: 10, clientY: 10 });
  fireEvent.click(screen.getByRole('menuitem', { name: '更改颜色' }));
}

function rgbOf(css: string): [number, number, number] {
  const hex = parseHexColor(css);
  if (hex) return [...hex];
  const m = /^rgb\((\d+), (\d+), (\d+)\)$/.exec(css);
  if (!m) throw new Error(`not a colour: ${css}`);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

describe('tag colour menu', () => {
  it.each(tagColorPalette.map((h) => [h.name, h.color]))('the tick on the chosen %s swatch stands out from it', (_, color) => {
    openColours(color);
    const swatch = screen.getByRole('button', { name: color });
    expect(swatch.getAttribute('aria-pressed')).toBe('true');
    const tick = swatch.querySelector('svg') as SVGElement;
    // The page has no stylesheet here: a white utility class stands for white.
    const drawn = tick.style.color || (tick.classList.contains('text-white') ? '#ffffff' : '');
    expect(contrastRatio(rgbOf(drawn), parseHexColor(color)!)).toBeGreaterThanOrEqual(3);
  });
});
