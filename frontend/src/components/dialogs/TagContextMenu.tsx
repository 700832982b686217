import { Check, Palette, Pencil, RotateCcw, Trash2 } from 'lucide-react';
import { useCallback, useState } from 'react';
import { AA_LARGE, WHITE, readableTextColor } from '../../lib/contrast';
import { tagColorPalette } from '../../lib/tagColors';
import { cn } from '../../lib/utils';
import { ContextMenu, type MenuEntry, type MenuPosition } from '../ui';
import type { TagContextMenuProps } from './contracts';

// The menu's texts are the same in every language.
const RENAME = '重命名';
const CHANGE_COLOR = '更改颜色';
const AUTO_COLOR = '自动颜色';
const DELETE = '删除';

function ColorPanel({ current, onPick }: { current: string | null; onPick: (color: string | null) => void }) {
  const automatic = current === null || current === '';
  return (
    <div className="w-[11.5rem]">
      <div className="grid grid-cols-6 gap-1.5">
        {tagColorPalette.map((hue) => {
          const chosen = hue.color === current;
          return (
            <button
              key={hue.color}
              type="button"
              aria-label={hue.color}
              aria-pressed={chosen}
              onClick={() => onPick(hue.color)}
              className="flex h-6 w-6 items-center justify-center rounded-full outline-none ring-offset-1 transition-transform hover:scale-110 focus-visible:ring-2 focus-visible:ring-blue-500 dark:ring-offset-slate-800"
              style={{ backgroundColor: hue.color }}
            >
              {chosen && (
                // An icon needs 3:1 against its swatch: white is too faint on the yellows.
                <Check aria-hidden className="h-3.5 w-3.5" strokeWidth={3} style={{ color: readableTextColor(hue.color, AA_LARGE) ?? WHITE }} />
              )}
            </button>
          );
        })}
      </div>
      <div role="separator" className="my-2 h-px bg-slate-200 dark:bg-slate-700" />
      <button
        type="button"
        aria-pressed={automatic}
        onClick={() => onPick(null)}
        className={cn(
          'flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm text-slate-700 outline-none hover:bg-slate-100',
          'focus-visible:bg-slate-100 dark:text-slate-200 dark:hover:bg-slate-700 dark:focus-visible:bg-slate-700',
        )}
      >
        <RotateCcw aria-hidden className="h-4 w-4 shrink-0" />
        <span className="flex-1">{AUTO_COLOR}</span>
        {automatic && <Check aria-hidden className="h-4 w-4 shrink-0 text-blue-600 dark:text-blue-400" />}
      </button>
    </div>
  );
}

/** The right-click menu of a sidebar tag row: rename, colour, delete. */
export function TagContextMenu({ tagId, name, count, color, onRename, onDelete, onChangeColor, children }: TagContextMenuProps) {
  const [position, setPosition] = useState<MenuPosition | null>(null);
  const close = useCallback(() => setPosition(null), []);

  const entries: MenuEntry[] = [
    { key: 'rename', label: RENAME, icon: Pencil, onSelect: () => onRename(name) },
    {
      kind: 'submenu',
      key: 'color',
      label: CHANGE_COLOR,
      icon: Palette,
      render: (closeMenu) => (
        <ColorPanel
          current={color}
          onPick={(picked) => {
            closeMenu();
            onChangeColor(tagId, picked);
          }}
        />
      ),
    },
    { kind: 'separator', key: 'sep' },
    { key: 'delete', label: DELETE, icon: Trash2, danger: true, onSelect: () => onDelete(name, count) },
  ];

  return (
    <>
      <div
        className="contents"
        onContextMenu={(e) => {
          e.preventDefault();
          setPosition({ x: e.clientX, y: e.clientY });
        }}
      >
        {children}
      </div>
      <ContextMenu position={position} entries={entries} onClose={close} label={name} />
    </>
  );
}
