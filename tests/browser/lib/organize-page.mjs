// The AI organise page's journeys share their seeds, the opening of the page with a scripted
// bridge, and the readers of the picker.
import { baseDesktopAnswers, installScriptedDesktop } from './fake-desktop.mjs';
import { newPage, useServer } from './journey.mjs';
import { apiClient, manyBookmarks, seedSpace } from './seed.mjs';

/** Many bookmarks under one parent, a few requests at a time; their order does not matter here. */
export async function seedQuickly(api, spaceId, parentId, entries, ids) {
  for (let i = 0; i < entries.length; i += 25) {
    const made = await Promise.all(
      entries.slice(i, i + 25).map((e) =>
        api.post('/bookmarks', { spaceId, parentId, isFolder: false, url: `https://example.com/${encodeURIComponent(e.title)}`, ...e }),
      ),
    );
    for (const b of made) ids[b.title] = b.id;
  }
}

/**
 * Two spaces: `small`, where F holds three bookmarks and the subfolder S with two, E1 and E2 are
 * empty and Deep nests three levels; `large`, where Hundred holds 100 bookmarks and "One more" lies
 * beside it.
 */
export async function seedOrganizeSpaces(server) {
  const small = await seedSpace(server, [
    {
      folder: 'F',
      children: [{ title: 'b1' }, { title: 'b2' }, { title: 'b3' }, { folder: 'S', children: [{ title: 's1' }, { title: 's2' }] }],
    },
    { folder: 'E1' },
    { folder: 'E2' },
    { folder: 'Deep', children: [{ folder: 'Mid', children: [{ folder: 'Low', children: [{ title: 'd1' }] }] }] },
    { title: 't' },
  ]);
  const large = await seedSpace(server, []);
  const hundred = await large.api.post('/bookmarks', { spaceId: large.spaceId, parentId: null, title: 'Hundred', isFolder: true });
  large.ids.Hundred = hundred.id;
  await seedQuickly(large.api, large.spaceId, hundred.id, manyBookmarks(100, 'Page'), large.ids);
  await seedQuickly(large.api, large.spaceId, null, [{ title: 'One more' }], large.ids);
  return { small, large };
}

/**
 * The frame of the organise journeys: the file's server, `spaces` holding the two spaces of
 * seedOrganizeSpaces() once it runs, and `open()` for the page in one of them.
 */
export function organizeJourneys() {
  const spaces = {};
  const server = useServer({
    async seed() {
      Object.assign(spaces, await seedOrganizeSpaces(server));
    },
  });
  const open = (spaceId, handlers, options) => openOrganize(server, spaceId, handlers, options);
  return { server, spaces, open };
}

/** A fresh page on the organise page of a space, in the desktop window; waits for the picker's rows. */
export async function openOrganize(server, spaceId, handlers = {}, { language = 'en', theme, onPage } = {}) {
  const page = await newPage({ settings: theme === undefined ? { language } : { language, theme }, spaceId });
  const desktop = await installScriptedDesktop(page, baseDesktopAnswers(server, handlers));
  onPage?.(page);
  await page.goto(server.url('/ai/organize'));
  await page.locator('[data-testid=picker-row]').first().waitFor();
  return { page, desktop };
}

export const row = (page, id) => page.locator(`[data-testid=picker-row][data-node-id="${id}"]`);

/**
 * Walks the picker's list from the top to the bottom, half a view at a time (it draws only the rows
 * in view), calling `visit` in the page at each stop until it answers something other than undefined
 * ('again': once more at the same stop, after the page has drawn).
 */
async function walkPicker(page, visit, arg) {
  return page.evaluate(
    async ([source, value]) => {
      const step = new Function(`return (${source})`)();
      const box = document.querySelector('[data-testid=organize-picker]');
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      // Rows of folders still being read take their place a moment later.
      const settle = async () => {
        await frames();
        for (let i = 0; i < 200 && box.querySelector('[data-testid=picker-pending]'); i += 1) await frames();
      };
      box.scrollTop = 0;
      await settle();
      for (;;) {
        const answer = step(value);
        if (answer === 'again') {
          await settle();
          continue;
        }
        if (answer !== undefined) return answer;
        if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) return step(value, true);
        box.scrollTop += Math.max(1, box.clientHeight / 2);
        await settle();
      }
    },
    [visit.toString(), arg],
  );
}

/** Scrolls the picker until the row of `id` is drawn. */
export async function revealRow(page, id) {
  if ((await row(page, id).count()) > 0) return;
  const found = await walkPicker(
    page,
    (wanted, last) => (document.querySelector(`[data-testid=picker-row][data-node-id="${wanted}"]`) ? true : last ? false : undefined),
    id,
  );
  if (!found) throw new Error(`no picker row for ${id}`);
}

/**
 * Every row of the picker with everything opened, top to bottom: two blanks a level, the title and
 * a folder's count as drawn.
 */
export async function pickerOutline(page) {
  return walkPicker(page, (_, last) => {
    // A closed row in view is opened first; the walk comes back to this stop on the next frames.
    const closed = document.querySelector('[data-testid=picker-row] button[aria-expanded=false]');
    if (closed) {
      closed.click();
      return 'again';
    }
    window.__pickerRows ??= new Map();
    for (const r of document.querySelectorAll('[data-testid=picker-row]')) {
      window.__pickerRows.set(r.dataset.nodeId, `${'  '.repeat(Number(r.dataset.depth))}${r.textContent.trim()}`);
    }
    if (!last) return undefined;
    const all = [...window.__pickerRows.values()];
    delete window.__pickerRows;
    return all;
  });
}

export async function tick(page, id) {
  await revealRow(page, id);
  await row(page, id).getByRole('checkbox').click();
}
export const footer = (page) => page.getByTestId('picker-footer');
export const startButton = (page) => page.getByRole('button', { name: 'Start Analysis' });
/** The properties of every analytics event of one name, in order. */
export const tracked = (desktop, name) =>
  desktop.callsOf('analytics.track_event').filter((a) => a.name === name).map((a) => a.props);
/** The ids of the ticked rows, top to bottom, over the whole list. */
export const checkedIds = (page) =>
  walkPicker(page, (_, last) => {
    window.__pickerChecked ??= [];
    for (const r of document.querySelectorAll('[data-testid=picker-row]')) {
      const id = r.dataset.nodeId;
      if (r.querySelector('[role=checkbox]').getAttribute('aria-checked') === 'true' && !window.__pickerChecked.includes(id)) {
        window.__pickerChecked.push(id);
      }
    }
    if (!last) return undefined;
    const all = window.__pickerChecked;
    delete window.__pickerChecked;
    return all;
  });

export async function footerReads(page, text) {
  await page.waitForFunction(
    (want) => document.querySelector('[data-testid=picker-footer]')?.textContent === want,
    text,
    { timeout: 30_000 },
  ).catch(async (err) => {
    throw new Error(`${err.message}\nwanted "${text}"\nshown  "${await footer(page).textContent()}"`);
  });
}

/** Chooses a space in the header's selector and waits until it is the current one. */
export async function chooseSpace(page, name) {
  await page.getByTestId('space-selector').click();
  await page.getByRole('menuitem', { name }).click();
  await page.getByTestId('space-selector').filter({ hasText: name }).waitFor();
}

/**
 * The window's organisation commands, done on the server through its API as the window does them:
 * an analysis proposes one folder holding every bookmark among the ids (a folder's bookmarks are
 * among them too), and an apply finds or makes the proposed folders at the top of the space it
 * names, then moves the bookmarks there; one of another space does not move. A write the server
 * refuses rejects with its error record, as the command does.
 */
export function organizeThroughApi(server, folder = 'Sorted') {
  const api = apiClient(server);
  const record = async (call) => {
    try {
      return await call();
    } catch (err) {
      const body = /answered \d+: (.*)$/s.exec(err.message)?.[1];
      throw body ? JSON.parse(body) : err;
    }
  };
  const apply = async (spaceId, nodes, moves) => {
    const tops = await record(() => api.get('/bookmarks/tree', { space_id: spaceId, folders_only: true }));
    const paths = new Map();
    const make = async (node, siblings, parentId, parentKey) => {
      const key = parentKey === '' ? node.name : `${parentKey}/${node.name}`;
      const made =
        siblings.find((f) => f.title === node.name) ??
        (await record(() => api.post('/bookmarks', { spaceId, parentId, title: node.name, isFolder: true })));
      paths.set(key, made.id);
      for (const child of node.children) await make(child, made.children ?? [], made.id, key);
    };
    for (const node of nodes) await make(node, tops, null, '');
    const own = new Set((await api.get('/bookmarks', { space_id: spaceId })).map((b) => b.id));
    let moved = 0;
    for (const { bookmarkId, path } of moves) {
      const target = paths.get(path);
      if (target === undefined || !own.has(bookmarkId)) continue;
      const ok = await api.post(`/bookmarks/${bookmarkId}/move`, { newParentId: target, spaceId }).then(
        () => true,
        () => false,
      );
      if (ok) moved += 1;
    }
    return { foldersCreated: paths.size, bookmarksMoved: moved };
  };
  return {
    async ai_organize_analyze({ bookmarkIds }) {
      const ids = [];
      for (const id of new Set(bookmarkIds)) {
        const found = await api.get(`/bookmarks/${id}`).catch(() => null);
        if (found && !found.isFolder) ids.push(id);
      }
      if (ids.length === 0) throw { code: 'VALIDATION_ERROR', message: '没有找到可分析的书签' };
      return {
        suggestedStructure: [{ name: folder, children: [], bookmarkIds: ids }],
        bookmarkMoves: ids.map((id) => ({ bookmarkId: id, targetPath: [folder] })),
      };
    },
    ai_organize_apply: ({ result, spaceId }) =>
      apply(
        spaceId,
        result.suggestedStructure,
        result.bookmarkMoves.map((m) => ({ bookmarkId: m.bookmarkId, path: m.targetPath.join('/') })),
      ),
    ai_organize_apply_two_phase: ({ result, spaceId }) =>
      apply(
        spaceId,
        result.structure,
        result.assignments.map((a) => ({ bookmarkId: a.bookmarkId, path: a.folderPath })),
      ),
  };
}

/** A space's tree as the API gives it: a folder as { title: [...] }, a bookmark as its title. */
export async function spaceShape(server, spaceId) {
  const shape = (nodes) => nodes.map((n) => (n.isFolder ? { [n.title]: shape(n.children ?? []) } : n.title));
  return shape(await apiClient(server).get('/bookmarks/tree', { space_id: spaceId }));
}
