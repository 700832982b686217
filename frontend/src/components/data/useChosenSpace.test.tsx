import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { type ReactElement, useLayoutEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../../i18n';
import { resetApiStateForTests } from '../../lib/api/client';
import { useImportStore } from '../../stores/import';
import { useSpaceStore } from '../../stores/space';
import { type FakeBridge, installFakeBridge } from '../../test/fake-bridge';
import type { Space } from '../../types/models';
import { ExportSettings } from './ExportSettings';
import { ImportSettings } from './ImportSettings';

const space = (id: string, name: string, sortOrder: number): Space => ({
  id,
  name,
  icon: null,
  color: null,
  isDefault: sortOrder === 0,
  sortOrder,
  createdAt: '',
  updatedAt: '',
});
const SPACES = [space('home', 'Default', 0), space('work', 'Work', 1), space('trip', 'Trip', 2)];
const DONE = { success: true, bookmarksCount: 1, foldersCount: 0, skippedCount: 0, error: null, durationMs: 5 };

const initialImport = useImportStore.getState();
let bridge: FakeBridge;
let finishImport: ((answer: unknown) => void) | null;

beforeEach(async () => {
  resetApiStateForTests();
  useImportStore.setState(initialImport, true);
  useSpaceStore.setState({ spaces: SPACES, currentSpaceId: 'home' });
  // The pages read the spaces again as they open: the same ones.
  vi.stubGlobal('fetch', vi.fn(async () => new Response(JSON.stringify(SPACES))));
  finishImport = null;
  bridge = installFakeBridge({
    get_api_token: () => 't',
    'analytics.track_event': () => null,
    select_import_file: () => '/home/u/b.html',
    import_bookmarks_from_file: () =>
      new Promise((resolve) => {
        finishImport = resolve;
      }),
    get_export_preview: () => ({ bookmarksCount: 1, foldersCount: 0 }),
    export_bookmarks: () => ({ success: true, filePath: '/home/u/x.html', bookmarksCount: 1, foldersCount: 0 }),
  });
  await i18n.changeLanguage('en');
});

afterEach(() => {
  cleanup();
  bridge.uninstall();
  vi.unstubAllGlobals();
});

const switchCurrentSpace = (id: string) => act(() => useSpaceStore.getState().setCurrentSpaceId(id));
const argsOf = (command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

// Each page's own way to show, pick and send its target.
const PAGES = [
  {
    name: 'import',
    render: async () => {
      render(<ImportSettings />);
      fireEvent.click(screen.getByRole('button', { name: 'Choose File' }));
      await screen.findByTestId('chosen-file');
    },
    shown: () => (screen.getByLabelText('Import into space') as HTMLSelectElement).value,
    pick: (id: string) => fireEvent.change(screen.getByLabelText('Import into space'), { target: { value: id } }),
    send: async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Start Import' }));
      await waitFor(() => expect(finishImport).not.toBeNull());
      await act(async () => finishImport?.(DONE));
      return argsOf('import_bookmarks_from_file').map((a) => a?.spaceId);
    },
  },
  {
    name: 'export',
    render: async () => {
      render(<ExportSettings />);
    },
    shown: () => screen.queryAllByRole('button', { pressed: true }).map((b) => b.dataset.space)[0] ?? '',
    pick: (id: string) => fireEvent.click(document.querySelector(`[data-space="${id}"]`)!),
    send: async () => {
      const button = screen.getByRole('button', { name: 'Export Bookmarks' });
      await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
      fireEvent.click(button);
      await screen.findByTestId('export-result');
      return argsOf('export_bookmarks').map((a) => a?.spaceId);
    },
  },
];

describe.each(PAGES)('the $name page', (page) => {
  it('takes the current space while the user picked none, also when it changes on the page', async () => {
    await page.render();
    await waitFor(() => expect(page.shown()).toBe('home'));
    switchCurrentSpace('work');
    await waitFor(() => expect(page.shown()).toBe('work'));
    expect(await page.send()).toEqual(['work']);
  });

  it('keeps the space the user picked when the current space changes', async () => {
    await page.render();
    await waitFor(() => expect(page.shown()).toBe('home'));
    page.pick('trip');
    switchCurrentSpace('work');
    await waitFor(() => expect(page.shown()).toBe('trip'));
    expect(await page.send()).toEqual(['trip']);
  });
});

describe('the import page', () => {
  it('opened again after the current space changed elsewhere takes that space, unless the user picked one', async () => {
    await PAGES[0].render();
    await waitFor(() => expect(PAGES[0].shown()).toBe('home'));
    cleanup();
    // On the bookmarks page, another space is made current.
    useSpaceStore.getState().setCurrentSpaceId('work');
    await PAGES[0].render();
    await waitFor(() => expect(PAGES[0].shown()).toBe('work'));

    PAGES[0].pick('trip');
    cleanup();
    useSpaceStore.getState().setCurrentSpaceId('home');
    await PAGES[0].render();
    expect(PAGES[0].shown()).toBe('trip');
    expect(await PAGES[0].send()).toEqual(['trip']);
  });

  it('keeps the target of a running import when the current space changes meanwhile, and follows it again once done', async () => {
    await PAGES[0].render();
    await waitFor(() => expect(PAGES[0].shown()).toBe('home'));
    fireEvent.click(screen.getByRole('button', { name: 'Start Import' }));
    await waitFor(() => expect(finishImport).not.toBeNull());
    switchCurrentSpace('work');
    expect(PAGES[0].shown()).toBe('home');
    expect(useImportStore.getState().spaceId).toBe('home');
    await act(async () => finishImport?.(DONE));
    await screen.findByText('Imported into: Default');
    await waitFor(() => expect(PAGES[0].shown()).toBe('work'));
    expect(argsOf('import_bookmarks_from_file').map((a) => a?.spaceId)).toEqual(['home']);
  });
});

// Runs `pick` as the page is first drawn, before the page's later effects have run: the moment a
// click on a loaded machine can come in.
function PickAtFirstDrawing({ pick }: { pick: () => void }) {
  useLayoutEffect(() => {
    pick();
  }, []);
  return null;
}

describe('a space chosen as the data page is first drawn', () => {
  const cases: { page: string; element: ReactElement; pick: () => void; shown: () => string; send: () => Promise<unknown[]> }[] = [
    { page: 'import', element: <ImportSettings />, pick: () => PAGES[0].pick('trip'), shown: PAGES[0].shown, send: PAGES[0].send },
    { page: 'export', element: <ExportSettings />, pick: () => PAGES[1].pick('trip'), shown: PAGES[1].shown, send: PAGES[1].send },
  ];

  it.each(cases)('stays the choice of the $page page, not the current space, and is the one the press sends', async ({ element, pick, shown, send }) => {
    useImportStore.setState({ filePath: '/home/u/b.html' });
    render(
      <>
        {element}
        <PickAtFirstDrawing pick={pick} />
      </>,
    );
    await waitFor(() => expect(shown()).toBe('trip'));
    expect(await send()).toEqual(['trip']);
  });
});
