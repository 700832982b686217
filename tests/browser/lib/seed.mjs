// Fills the headless server through its own API, the way a user's data gets there.
// Each journey seeds a fresh space so journeys in one file do not see each other's data.

/** A small client of the server's API, with the token the server was started with. */
export function apiClient(server) {
  async function call(method, path, { query, body } = {}) {
    const url = new URL(server.url(`/api${path}`));
    for (const [key, value] of Object.entries(query ?? {})) {
      if (value !== null && value !== undefined) url.searchParams.append(key, String(value));
    }
    const response = await fetch(url, {
      method,
      headers: { 'Content-Type': 'application/json', 'X-API-Token': server.token },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (response.status === 204) return undefined;
    const text = await response.text();
    const value = text === '' ? undefined : JSON.parse(text);
    if (!response.ok) {
      throw new Error(`${method} ${path} answered ${response.status}: ${text}`);
    }
    return value;
  }
  return {
    get: (path, query) => call('GET', path, { query }),
    post: (path, body) => call('POST', path, { body }),
    patch: (path, body) => call('PATCH', path, { body }),
    delete: (path) => call('DELETE', path),
  };
}

let spaceCounter = 0;

/**
 * Creates a space and fills it from a tree of entries, in order (so sort orders follow the list):
 *   { folder: 'A', children: [...] }                       a folder and what it holds
 *   { title, url?, tags?, description?, favorite?, ... }   a bookmark
 * Returns { spaceId, space, ids } where ids maps each title (and folder name) to its id; when a
 * title repeats, the last one wins, so give entries distinct titles where a test needs their ids.
 */
export async function seedSpace(server, entries = [], { name, icon = null, color = null } = {}) {
  const api = apiClient(server);
  spaceCounter += 1;
  const space = await api.post('/spaces', { name: name ?? `Journey ${process.pid}-${spaceCounter}`, icon, color });
  const ids = {};
  await seedInto(api, space.id, null, entries, ids);
  return { spaceId: space.id, space, ids, api };
}

/** Adds entries under a parent (null: the top level) of an existing space. */
export async function seedInto(api, spaceId, parentId, entries, ids = {}) {
  for (const entry of entries) {
    if (entry.folder !== undefined) {
      const folder = await api.post('/bookmarks', { spaceId, parentId, title: entry.folder, isFolder: true });
      ids[entry.folder] = folder.id;
      await seedInto(api, spaceId, folder.id, entry.children ?? [], ids);
      continue;
    }
    const { favorite, ...fields } = entry;
    const created = await api.post('/bookmarks', {
      spaceId,
      parentId,
      url: `https://example.com/${encodeURIComponent(entry.title)}`,
      isFolder: false,
      ...fields,
    });
    if (favorite) await api.post(`/bookmarks/${created.id}/favorite`, {});
    ids[entry.title] = created.id;
  }
  return ids;
}

/** `n` bookmarks titled `${prefix} 1` … `${prefix} n`. */
export function manyBookmarks(n, prefix = 'Bookmark', extra = () => ({})) {
  return Array.from({ length: n }, (_, i) => ({ title: `${prefix} ${i + 1}`, ...extra(i) }));
}

/** Runs in the page before its scripts: the given space is the current one. */
export function selectSpace(spaceId) {
  localStorage.setItem('quorvelline-space', JSON.stringify({ state: { currentSpaceId: spaceId }, version: 0 }));
}
