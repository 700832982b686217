// The AI organise page's journeys share their seeds, the opening of the page with a scripted
// bridge, and the readers of the picker.
import { baseDesktopAnswers, installScriptedDesktop } from './fake-desktop.mjs';
import { newPage, useServer } from './journey.mjs';
import { manyBookmarks, seedSpace } from './seed.mjs';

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
export async function openOrganize(server, spaceId, handlers = {}, { language = 'en', onPage } = {}) {
  const page = await newPage({ settings: { language }, spaceId });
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
