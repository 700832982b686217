import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Pencil, Trash2 } from 'lucide-react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import { ConfirmDialog } from './ConfirmDialog';
import { ContextMenu, type MenuEntry } from './ContextMenu';
import { Switch } from './Switch';

afterEach(() => {
  cleanup();
});

function menu(onEdit = vi.fn(), onDelete = vi.fn(), onClose = vi.fn()) {
  const entries: MenuEntry[] = [
    { key: 'edit', label: 'Edit', icon: Pencil, onSelect: onEdit },
    { key: 'off', label: 'Off', onSelect: vi.fn(), disabled: true },
    { kind: 'separator', key: 's' },
    { key: 'delete', label: 'Delete', icon: Trash2, onSelect: onDelete, danger: true },
  ];
  render(<ContextMenu position={{ x: 10, y: 10 }} entries={entries} onClose={onClose} label="row" />);
  return { onEdit, onDelete, onClose };
}

describe('ContextMenu', () => {
  it('walks the enabled items with the arrow keys, wraps, and chooses with Enter', () => {
    const { onEdit, onDelete, onClose } = menu();
    const root = screen.getByRole('menu', { name: 'row' });
    fireEvent.keyDown(root, { key: 'ArrowUp' }); // from nothing upwards: the last item
    fireEvent.keyDown(root, { key: 'ArrowDown' }); // wraps past the disabled one to the first
    fireEvent.keyDown(root, { key: 'Enter' });
    expect(onEdit).toHaveBeenCalledOnce();
    expect(onDelete).not.toHaveBeenCalled();
    expect(onClose).toHaveBeenCalled();
  });

  it('closes on Escape and on a press outside, without choosing', () => {
    const { onEdit, onClose } = menu();
    fireEvent.keyDown(screen.getByRole('menu'), { key: 'Escape' });
    fireEvent.pointerDown(document.body);
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(onEdit).not.toHaveBeenCalled();
  });

  it('a press inside does not close it', () => {
    const { onClose } = menu();
    fireEvent.pointerDown(screen.getByRole('menuitem', { name: 'Edit' }));
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('ContextMenu submenu', () => {
  function withSubmenu(onPick = vi.fn(), onClose = vi.fn()) {
    const entries: MenuEntry[] = [
      { key: 'edit', label: 'Edit', onSelect: vi.fn() },
      {
        kind: 'submenu',
        key: 'colour',
        label: 'Colour',
        render: (close) => (
          <>
            <button type="button" onClick={() => (close(), onPick('red'))}>red</button>
            <button type="button" onClick={() => (close(), onPick('blue'))}>blue</button>
          </>
        ),
      },
    ];
    render(<ContextMenu position={{ x: 10, y: 10 }} entries={entries} onClose={onClose} label="row" />);
    return { onPick, onClose };
  }

  it('opens from the keyboard into its panel, walks it, and gives the keys back with arrow left', () => {
    const { onPick, onClose } = withSubmenu();
    const root = screen.getByRole('menu', { name: 'row' });
    fireEvent.keyDown(root, { key: 'ArrowDown' });
    fireEvent.keyDown(root, { key: 'ArrowDown' });
    expect(screen.queryByRole('button', { name: 'red' })).toBeNull();
    fireEvent.keyDown(root, { key: 'ArrowRight' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'red' }));
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'blue' }));
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowLeft' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowLeft' });
    expect(screen.queryByRole('button', { name: 'red' })).toBeNull();
    expect(document.activeElement).toBe(root);
    expect(onPick).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('opens on a click and closes the whole menu after a choice', () => {
    const { onPick, onClose } = withSubmenu();
    // The pointer opens the panel on its way; the click that follows keeps it open.
    fireEvent.pointerEnter(screen.getByRole('menuitem', { name: 'Colour' }));
    expect(screen.getByRole('button', { name: 'blue' })).toBeTruthy();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Colour' }));
    fireEvent.click(screen.getByRole('button', { name: 'blue' }));
    expect(onPick).toHaveBeenCalledWith('blue');
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe('ConfirmDialog', () => {
  it('stays open after confirming until the caller closes it, and shows the failure in place', async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    const { rerender } = render(
      <ConfirmDialog open title="Delete?" message="Really?" onConfirm={onConfirm} onCancel={onCancel} danger />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(screen.getByRole('alertdialog')).toBeTruthy();
    rerender(
      <ConfirmDialog open title="Delete?" message="Really?" onConfirm={onConfirm} onCancel={onCancel} busy />,
    );
    fireEvent.keyDown(screen.getByRole('alertdialog'), { key: 'Escape' });
    expect(onCancel).not.toHaveBeenCalled();
    rerender(
      <ConfirmDialog open title="Delete?" message="Really?" onConfirm={onConfirm} onCancel={onCancel} error="Bookmark not found" />,
    );
    expect(screen.getByRole('alert').textContent).toBe('Bookmark not found');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    });
    expect(onCancel).toHaveBeenCalledOnce();
  });
});

describe('Switch', () => {
  it('reports the flipped value and its state', () => {
    const onChange = vi.fn();
    render(<Switch checked={false} onCheckedChange={onChange} label="Enabled" />);
    const sw = screen.getByRole('switch', { name: 'Enabled' });
    expect(sw.getAttribute('aria-checked')).toBe('false');
    fireEvent.click(sw);
    expect(onChange).toHaveBeenCalledWith(true);
  });
});
