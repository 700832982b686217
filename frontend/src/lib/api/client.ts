import { desktopBridge, invoke } from '../desktop';
import { BadAnswerError } from './errors';
import { announcedLength, cutShort, readJsonStream } from './jsonStream';
import { getOffThread, offThreadMissed } from './offThread';
import type {
  AiConfig,
  AiFeature,
  AiFeatureConfigs,
  AppInfo,
  Bookmark,
  BookmarkStats,
  BookmarkWithChildren,
  CreateBookmarkFields,
  FolderBookmarkCounts,
  MoveBookmarkFields,
  PathItem,
  SearchParams,
  Space,
  SpaceFields,
  Tag,
  TagInfo,
  UpdateBookmarkFields,
} from '../../types/models';

export const DEFAULT_HTTP_PORT = 19528;
export const TOKEN_NOT_FOUND_MESSAGE = 'API token not found. Please access through the application.';
export const UNAUTHORIZED_MESSAGE = 'API authentication failed. Please refresh the page.';
/** The server's answer to a request naming a space that does not exist (code NOT_FOUND). */
export const SPACE_NOT_FOUND_MESSAGE = '空间不存在';
/** What an error answer without a message of its own says. */
export const UNKNOWN_ERROR_MESSAGE = 'Unknown error';

export class ApiError extends Error {
  readonly code: string;
  /** The HTTP status of the answer. */
  readonly status: number | undefined;

  constructor(code: string, message: string, status?: number) {
    super(message);
    this.name = 'ApiError';
    this.code = code;
    this.status = status;
  }
}

/**
 * Whether a request was refused because the space it names is not there (deleted elsewhere): an
 * answer of the API, or the error record a desktop command rejects with.
 */
export function isSpaceGone(err: unknown): boolean {
  if (err === null || typeof err !== 'object') return false;
  const { code, message } = err as { code?: unknown; message?: unknown };
  return code === 'NOT_FOUND' && message === SPACE_NOT_FOUND_MESSAGE;
}

// Always the loopback address: a tab opened as "localhost" still talks to 127.0.0.1.
function baseForPort(port: number | string): string {
  return `http://127.0.0.1:${port}/api`;
}

let apiBase = baseForPort(DEFAULT_HTTP_PORT);
let heldToken: string | undefined;

export function getApiBase(): string {
  return apiBase;
}

export function isValidPort(port: unknown): port is number {
  return typeof port === 'number' && Number.isInteger(port) && port > 0 && port < 65536;
}

/** The HTTP port of the page's own address in a browser tab; the default when it has none. */
export function pagePort(location: Pick<Location, 'port'> = window.location): number {
  const port = Number(location.port);
  return isValidPort(port) ? port : DEFAULT_HTTP_PORT;
}

export function getAppInfo(): Promise<AppInfo> {
  return invoke<AppInfo>('get_app_info');
}

/** Fixes the API address once, before the first render. */
export async function initApiBase(): Promise<void> {
  if (!desktopBridge()) {
    apiBase = baseForPort(pagePort());
    return;
  }
  try {
    const info = await getAppInfo();
    if (!isValidPort(info?.httpPort)) throw new Error(`unusable HTTP port ${String(info?.httpPort)}`);
    apiBase = baseForPort(info.httpPort);
  } catch (err) {
    console.error('Failed to read the app info, using the default API address:', err);
  }
}

/** The token of this page; held once found, looked up again while it is missing. */
export async function getApiToken(): Promise<string> {
  if (heldToken !== undefined) return heldToken;
  let token: string;
  if (desktopBridge()) {
    token = await invoke<string>('get_api_token');
  } else {
    const injected = window.__QUORVELLINE_API_TOKEN__;
    if (typeof injected !== 'string' || injected === '') throw new Error(TOKEN_NOT_FOUND_MESSAGE);
    token = injected;
  }
  heldToken = token;
  return token;
}

/** Forgets the API address and token; for tests that switch between run modes. */
export function resetApiStateForTests(): void {
  apiBase = baseForPort(DEFAULT_HTTP_PORT);
  heldToken = undefined;
  earlySpaces = null;
}

// The spaces, asked for before the first render; the first fetchSpaces takes this answer.
let earlySpaces: Promise<Space[]> | null = null;

/**
 * Sends the first request of the page (the spaces, which everything else waits for) while the
 * shell is still being drawn, instead of after it.
 */
export function prefetchSpaces(): void {
  earlySpaces = apiGet<Space[]>('/spaces');
  // Whoever takes it handles its failure.
  earlySpaces.catch(() => {});
}

/** The early spaces request when there is one, without taking it from whoever loads the spaces. */
export function peekEarlySpaces(): Promise<Space[]> | null {
  return earlySpaces;
}

/** The whole text of a body, failing as a dropped connection does when it is shorter than announced. */
async function wholeText(response: Response): Promise<string> {
  const bytes = await response.arrayBuffer();
  const announced = announcedLength(response.headers);
  if (announced !== undefined && bytes.byteLength < announced) throw cutShort(bytes.byteLength, announced);
  return new TextDecoder().decode(bytes);
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/**
 * Turns an answer into its value or an error, in the order the server's statuses need. With
 * `inSteps` a successful answer is parsed while it arrives, without holding the page for long (the
 * lists of a large library run to megabytes).
 */
export async function handleResponse<T>(response: Response, inSteps = false): Promise<T> {
  const { status } = response;
  if (status === 204) return undefined as T;
  if (status === 401) throw new ApiError('UNAUTHORIZED', UNAUTHORIZED_MESSAGE, status);
  const ok = status >= 200 && status <= 299;
  let body: unknown;
  try {
    if (ok && inSteps && response.body) return await readJsonStream<T>(response.body, announcedLength(response.headers));
    // JSON.parse, not Response.json: some engines fail that with an error of their own, not a SyntaxError.
    body = JSON.parse(await wholeText(response));
  } catch (err) {
    // Without its status the parser's error cannot tell a proxy's error page from a damaged list.
    if (err instanceof SyntaxError) throw new BadAnswerError(status, err.message);
    throw err;
  }
  if (!ok) {
    const record = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
    throw new ApiError(nonEmptyText(record.code) ?? 'UNKNOWN_ERROR', nonEmptyText(record.message) ?? UNKNOWN_ERROR_MESSAGE, status);
  }
  return body as T;
}

export type QueryValue = string | number | boolean | null | undefined;
export type Query = Record<string, QueryValue>;

export function buildUrl(path: string, query?: Query): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query ?? {})) {
    if (value !== null && value !== undefined) params.append(key, String(value));
  }
  const text = params.toString();
  return `${apiBase}${path}${text ? `?${text}` : ''}`;
}

async function apiHeaders(): Promise<Record<string, string>> {
  return { 'Content-Type': 'application/json', 'X-API-Token': await getApiToken() };
}

async function send<T>(method: string, path: string, query?: Query, body?: object): Promise<T> {
  const init: RequestInit = { method, headers: await apiHeaders() };
  if (body !== undefined) init.body = JSON.stringify(body);
  return handleResponse<T>(await fetch(buildUrl(path, query), init));
}

export function apiGet<T>(path: string, query?: Query): Promise<T> {
  return send<T>('GET', path, query);
}

/** Answers a Response may not carry a body with (fetch never hands the page a 1xx). */
const NULL_BODY_STATUSES = [204, 205, 304];

/**
 * A GET whose answer can run to megabytes (the lists and trees of a large library): fetched and
 * parsed off the page's thread when a worker can, else read by the page while it arrives, in
 * short steps. Answers and fails as `apiGet` does.
 */
export async function apiGetLarge<T>(path: string, query?: Query): Promise<T> {
  const headers = await apiHeaders();
  const url = buildUrl(path, query);
  const answer = await getOffThread(url, headers);
  if (typeof answer === 'object') {
    const { status } = answer;
    if (status >= 200 && status <= 299 && status !== 204) return answer.value as T;
    const text = NULL_BODY_STATUSES.includes(status) ? null : (answer.text ?? '');
    return handleResponse<T>(new Response(text, { status }));
  }
  const response = await fetch(url, { method: 'GET', headers });
  // The worker could not reach what the page can.
  if (answer === 'unreached') offThreadMissed();
  return handleResponse<T>(response, true);
}

export function apiPost<T>(path: string, body?: object): Promise<T> {
  return send<T>('POST', path, undefined, body);
}

export function apiPatch<T>(path: string, body?: object): Promise<T> {
  return send<T>('PATCH', path, undefined, body);
}

export function apiDelete<T>(path: string): Promise<T> {
  return send<T>('DELETE', path);
}

// Ids are one path segment each, whatever text they hold ("/", "?", "#" or ".." cannot reach
// another route).
function seg(id: string): string {
  return encodeURIComponent(id);
}

export const LocalApiClient = {
  get: apiGet,
  post: apiPost,
  patch: apiPatch,
  delete: apiDelete,

  createBookmark(spaceId: string, fields: CreateBookmarkFields): Promise<Bookmark> {
    return apiPost('/bookmarks', { ...fields, spaceId });
  },
  getBookmark(id: string): Promise<Bookmark> {
    return apiGet(`/bookmarks/${seg(id)}`);
  },
  getFolderChildren(spaceId: string, folderId: string | null): Promise<Bookmark[]> {
    const path = folderId === null ? '/folders/root/children' : `/folders/${seg(folderId)}/children`;
    return apiGetLarge(path, { space_id: spaceId });
  },
  getAllBookmarks(spaceId: string, includeFolders: boolean): Promise<Bookmark[]> {
    return apiGetLarge('/bookmarks', { space_id: spaceId, include_folders: includeFolders });
  },
  /** With `foldersOnly` the same tree without its bookmarks: what folder lists need. */
  getBookmarkTree(spaceId: string, rootId: string | null, { foldersOnly = false } = {}): Promise<BookmarkWithChildren[]> {
    return apiGetLarge('/bookmarks/tree', { space_id: spaceId, root_id: rootId, folders_only: foldersOnly ? true : undefined });
  },
  /** How many bookmarks lie directly under the top level and under each parent that has any. */
  getFolderBookmarkCounts(spaceId: string): Promise<FolderBookmarkCounts> {
    return apiGet('/folders/bookmark-counts', { space_id: spaceId });
  },
  updateBookmark(id: string, changes: UpdateBookmarkFields): Promise<Bookmark> {
    return apiPatch(`/bookmarks/${seg(id)}`, changes);
  },
  deleteBookmark(id: string): Promise<void> {
    return apiDelete(`/bookmarks/${seg(id)}`);
  },
  async batchDeleteBookmarks(ids: string[]): Promise<number> {
    const answer = await apiPost<{ deleted: number }>('/bookmarks/batch-delete', { ids });
    return answer.deleted;
  },
  moveBookmark(id: string, move: MoveBookmarkFields): Promise<Bookmark> {
    return apiPost(`/bookmarks/${seg(id)}/move`, move);
  },
  searchBookmarks(spaceId: string, params: SearchParams): Promise<Bookmark[]> {
    return apiGet('/bookmarks/search', {
      spaceId,
      query: params.query,
      includeFolders: params.includeFolders,
      parentId: params.parentId,
      limit: params.limit,
      offset: params.offset,
    });
  },
  async getBookmarkPaths(ids: string[]): Promise<Record<string, PathItem[]>> {
    if (ids.length === 0) return {};
    const answer = await apiPost<{ paths: Record<string, PathItem[]> }>('/bookmarks/paths', { bookmarkIds: ids });
    return answer.paths;
  },
  getBookmarkStats(spaceId: string): Promise<BookmarkStats> {
    return apiGet('/bookmarks/stats', { space_id: spaceId });
  },
  toggleFavorite(id: string): Promise<Bookmark> {
    return apiPost(`/bookmarks/${seg(id)}/favorite`, {});
  },
  getFavorites(spaceId: string): Promise<Bookmark[]> {
    return apiGetLarge('/bookmarks/favorites', { space_id: spaceId });
  },
  getRecentlyAdded(spaceId: string): Promise<Bookmark[]> {
    return apiGet('/bookmarks/recently-added', { space_id: spaceId });
  },
  getAllTags(spaceId: string): Promise<TagInfo[]> {
    return apiGet('/bookmarks/tags', { space_id: spaceId });
  },
  getBookmarksByTag(spaceId: string, tag: string): Promise<Bookmark[]> {
    return apiGetLarge('/bookmarks/by-tag', { space_id: spaceId, tag });
  },
  async renameTag(spaceId: string, oldName: string, newName: string): Promise<void> {
    await apiPost('/bookmarks/tags/rename', { spaceId, oldName, newName });
  },
  async deleteTag(spaceId: string, name: string): Promise<void> {
    await apiPost('/bookmarks/tags/delete', { spaceId, name });
  },
  updateTag(spaceId: string, tagId: string, changes: { name?: string; color?: string }): Promise<Tag> {
    return apiPatch(`/bookmarks/tags/${seg(tagId)}`, { ...changes, spaceId });
  },

  fetchSpaces(): Promise<Space[]> {
    const early = earlySpaces;
    earlySpaces = null;
    return early ?? apiGet('/spaces');
  },
  createSpace(fields: SpaceFields): Promise<Space> {
    return apiPost('/spaces', fields);
  },
  updateSpace(id: string, fields: SpaceFields): Promise<Space> {
    return apiPatch(`/spaces/${seg(id)}`, fields);
  },
  deleteSpace(id: string): Promise<void> {
    return apiDelete(`/spaces/${seg(id)}`);
  },
  reorderSpaces(spaceIds: string[]): Promise<void> {
    return apiPost('/spaces/reorder', { spaceIds });
  },

  getAiConfig(): Promise<AiConfig> {
    return apiGet('/ai/config');
  },
  async setAiConfig(config: AiConfig): Promise<void> {
    await apiPost('/ai/config', config);
  },
  getAiFeatureConfig<F extends AiFeature>(feature: F): Promise<AiFeatureConfigs[F]> {
    return apiGet(`/ai/${feature}/config`);
  },
  async setAiFeatureConfig<F extends AiFeature>(feature: F, config: AiFeatureConfigs[F]): Promise<void> {
    await apiPost(`/ai/${feature}/config`, config);
  },
};
