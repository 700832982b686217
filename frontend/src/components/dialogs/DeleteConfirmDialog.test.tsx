import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import { ApiError } from '../../lib/api/client';
import { DeleteConfirmDialog } from './DeleteConfirmDialog';

afterEach(() => {
  cleanup();
});

describe('DeleteConfirmDialog', () => {
  it('keeps a failed delete in the dialog with its message, and clears it when the dialog opens again', async () => {
    const onDelete = vi
      .fn()
      .mockRejectedValueOnce(new ApiError('NOT_FOUND', '标签不存在', 404))
      .mockRejectedValueOnce(new ApiError('DATABASE_ERROR', 'database is locked', 500))
      .mockRejectedValueOnce('gone');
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
    expect(screen.getByRole('alert').textContent).toBe('标签不存在');
    // The server's own failure: the dialog's words, with what the server said below them.
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    });
    expect([...screen.getByRole('alert').children].map((line) => line.textContent)).toEqual(['Failed to delete', 'database is locked']);
    // A failure without a message of its own gets the dialog's fallback.
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    });
    expect(screen.getByRole('alert').textContent).toBe('Failed to delete');
    expect(onClose).not.toHaveBeenCalled();

    rerender(dialog(false));
    rerender(dialog(true));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(onDelete).toHaveBeenCalledTimes(3);
  });
});
