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
export async function openOrganize(server, spaceId, handlers = {}, { language = 'en' } = {}) {
  const page = await newPage({ settings: { language }, spaceId });
  const desktop = await installScriptedDesktop(page, baseDesktopAnswers(server, handlers));
  await page.goto(server.url('/ai/organize'));
  await page.locator('[data-testid=picker-row]').first().waitFor();
  return { page, desktop };
}

export const row = (page, id) => page.locator(`[data-testid=picker-row][data-node-id="${id}"]`);
export const tick = (page, id) => row(page, id).getByRole('checkbox').click();
export const footer = (page) => page.getByTestId('picker-footer');
export const startButton = (page) => page.getByRole('button', { name: 'Start Analysis' });
/** The properties of every analytics event of one name, in order. */
export const tracked = (desktop, name) =>
  desktop.callsOf('analytics.track_event').filter((a) => a.name === name).map((a) => a.props);
export const checkedIds = (page) =>
  page.$$eval('[data-testid=picker-row]', (rows) =>
    rows.filter((r) => r.querySelector('[role=checkbox]').getAttribute('aria-checked') === 'true').map((r) => r.dataset.nodeId),
  );

export async function footerReads(page, text) {
  await page.waitForFunction(
    (want) => document.querySelector('[data-testid=picker-footer]')?.textContent === want,
    text,
    { timeout: 30_000 },
  ).catch(async (err) => {
    throw new Error(`${err.message}\nwanted "${text}"\nshown  "${await footer(page).textContent()}"`);
  });
}
