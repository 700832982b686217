import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import { DeleteConfirmDialog } from './DeleteConfirmDialog';

afterEach(() => {
  cleanup();
});

describe('DeleteConfirmDialog', () => {
  it('keeps a failed delete in the dialog with its message, and clears it when the dialog opens again', async () => {
    const onDelete = vi.fn().mockRejectedValueOnce(new Error('Bookmark not found')).mockRejectedValueOnce('gone');
    const onClose = vi.fn();
    const dialog = (open: boolean) => (
      <DeleteConfirmDialog open={open} title="Delete?" onClose={onClose} onDelete={onDelete}>
        <p>Really?</p>
      </DeleteConfirmDialog>
    );
    const { rerender } = render(dialog(true));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    });
    expect(screen.getByRole('alert').textContent).toBe('Bookmark not found');
    // A failure without a message of its own gets the dialog's fallback.
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    });
    expect(screen.getByRole('alert').textContent).toBe('Failed to delete');
    expect(onClose).not.toHaveBeenCalled();

    rerender(dialog(false));
    rerender(dialog(true));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(onDelete).toHaveBeenCalledTimes(2);
  });
});
