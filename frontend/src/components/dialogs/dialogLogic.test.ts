import { describe, expect, it } from 'vitest';
import type { AddEditDialogState } from '../../stores/bookmarkView';
import { bookmark as item, folder, link } from '../../test/bookmarks';
import type { TagInfo } from '../../types/models';
import { createFields, formProblem, initialForm, moveFields, updateFields, type BookmarkForm } from './bookmarkForm';
import { type FolderNode, folderNodes } from '../../lib/folders';
import { folderAndDescendants, folderRowIndent, offeredFolders, visibleFolderRows } from './folderTree';
import type { TFunction } from 'i18next';
import { ApiError } from '../../lib/api/client';
import { renameFailureWords } from './RenameTagDialog';
import { chooseTagRow, mergeSuggestedTags, tagRows } from './tagInputLogic';

// A/{A1/{A1a}, A2}, B, and a bookmark at the top level.
const tree = folderNodes([folder('A', [folder('A1', [folder('A1a')]), folder('A2'), link('in-A')]), folder('B'), link('top')]);
const ids = (nodes: FolderNode[]): string[] => nodes.flatMap((n) => [n.id, ...ids(n.children)]);

describe('folder tree', () => {
  it('offers only folders, and nothing at or below an excluded one', () => {
    expect(ids(offeredFolders(tree, new Set()))).toEqual(['A', 'A1', 'A1a', 'A2', 'B']);
    expect(ids(offeredFolders(tree, new Set(['A1'])))).toEqual(['A', 'A2', 'B']);
    expect(ids(offeredFolders(tree, new Set(['A'])))).toEqual(['B']);
  });

  it('a folder is never offered inside itself, also when the tree repeats it', () => {
    const looped = folderNodes([folder('X', [folder('Y', [folder('X', [folder('Y')])])])]);
    expect(ids(looped)).toEqual(['X', 'Y']);
    expect([...folderAndDescendants(looped, 'Y')].sort()).toEqual(['Y']);
  });

  it('finds a folder with everything below it; an unknown one still excludes itself', () => {
    expect([...folderAndDescendants(tree, 'A')].sort()).toEqual(['A', 'A1', 'A1a', 'A2']);
    expect([...folderAndDescendants(tree, 'A1')].sort()).toEqual(['A1', 'A1a']);
    expect([...folderAndDescendants(tree, 'gone')]).toEqual(['gone']);
  });

  it('shows the children of opened rows only, indented 16 px a level plus 12', () => {
    const nodes = tree;
    const rows = (opened: string[]) => visibleFolderRows(nodes, new Set(opened)).map((r) => `${r.node.id}@${r.depth}${r.open ? '+' : ''}`);
    expect(rows([])).toEqual(['A@0', 'B@0']);
    expect(rows(['A'])).toEqual(['A@0+', 'A1@1', 'A2@1', 'B@0']);
    expect(rows(['A1'])).toEqual(['A@0', 'B@0']); // an opened row under a closed one stays hidden
    expect(rows(['A', 'A1', 'B'])).toEqual(['A@0+', 'A1@1+', 'A1a@2', 'A2@1', 'B@0']); // B has nothing to open
    expect([0, 1, 2].map(folderRowIndent)).toEqual([12, 28, 44]);
  });
});

const tag = (name: string, count = 1): TagInfo => ({ id: `id-${name}`, name, color: null, count });
const label = (rows: ReturnType<typeof tagRows>) => rows.map((r) => (r.kind === 'tag' ? r.tag.name : `+${r.name}`));

describe('tag input', () => {
  const tags = [tag('work'), tag('Reading'), tag('news')];
  it.each([
    ['', [], ['work', 'Reading', 'news']],
    ['Work', [], ['work']], // the existing tag in another case, no create row
    ['  new  ', [], ['news', '+new']], // trimmed for matching and for the create row
    ['read', ['Reading'], ['+read']], // chosen tags are not offered again
    ['reading', ['Reading'], []],
    ['zzz', ['ZZZ'], []], // a chosen name in another case gives no create row
    ['ing', [], ['Reading', '+ing']],
    ['   ', [], ['work', 'Reading', 'news']],
  ])('for %j with %j chosen offers %j', (input, chosen, expected) => {
    expect(label(tagRows(tags, chosen, input))).toEqual(expected);
  });

  it('choosing adds a name once; a new name is not added again in another case', () => {
    expect(chooseTagRow(['a'], { kind: 'tag', tag: tag('work') })).toEqual(['a', 'work']);
    expect(chooseTagRow(['work'], { kind: 'tag', tag: tag('work') })).toEqual(['work']);
    expect(chooseTagRow(['a'], { kind: 'create', name: 'new' })).toEqual(['a', 'new']);
    expect(chooseTagRow(['NEW'], { kind: 'create', name: 'new' })).toEqual(['NEW']);
  });

  it.each([
    [['b', 'c'], ['a', 'b'], ['b', 'c', 'a']],
    [[], ['x', 'x', 'y'], ['x', 'y']],
    [['Work'], ['work'], ['Work', 'work']], // exact comparison, as the suggestions come
  ])('merges the suggestions %j + %j into %j', (chosen, suggested, expected) => {
    expect(mergeSuggestedTags(chosen, suggested)).toEqual(expected);
  });
});

const closed: AddEditDialogState = { open: true, mode: 'add', type: 'bookmark', editingBookmark: null, parentFolderId: null };
const form = (extra: Partial<BookmarkForm>): BookmarkForm => ({ ...initialForm(closed), ...extra });

describe('bookmark form', () => {
  it('starts from the edited item, or empty with the given type and parent', () => {
    const edited = item('e', { parentId: 'F', description: null, url: null, isFolder: true, tags: [{ id: 't', name: 'x', color: null, createdAt: '' }] });
    expect(initialForm({ ...closed, mode: 'edit', editingBookmark: edited })).toEqual({
      type: 'folder', title: 'e', url: '', description: '', tags: ['x'], parentId: 'F',
    });
    expect(initialForm({ ...closed, type: 'folder', parentFolderId: 'P' })).toEqual({
      type: 'folder', title: '', url: '', description: '', tags: [], parentId: 'P',
    });
  });

  it.each([
    [{ title: '  ', url: 'u' }, 'validation.titleRequired'],
    [{ title: 't', url: ' ' }, 'validation.urlRequired'],
    [{ title: ' ', url: '' }, 'validation.titleRequired'],
    [{ title: 't', url: '', type: 'folder' as const }, null],
    [{ title: 't', url: 'u' }, null],
  ])('%j: %s', (fields, problem) => {
    expect(formProblem(form(fields))).toBe(problem);
  });

  it('creates with trimmed texts, no URL for a folder and null for an empty description', () => {
    expect(createFields(form({ title: ' T ', url: ' https://x ', description: '  ', tags: ['a'], parentId: 'F' }))).toEqual({
      title: 'T', url: 'https://x', description: null, tags: ['a'], parentId: 'F', isFolder: false,
    });
    expect(createFields(form({ type: 'folder', title: 'F', url: 'left over', description: ' d ' }))).toMatchObject({
      url: null, description: 'd', isFolder: true,
    });
  });

  it.each([
    ['old', '  ', ''], // cleared: the empty text, so the old one goes
    [null, '', null], // never set: nothing changes
    ['', '', null],
    ['old', ' new ', 'new'],
  ])('a description stored as %j and typed as %j is sent as %j', (stored, typed, sent) => {
    const edited = item('e', { description: stored });
    expect(updateFields(form({ title: 'T', url: 'u', description: typed }), edited).description).toBe(sent);
  });

  it('moves only when the folder changed; the top level goes as the empty text', () => {
    const inFolder = item('e', { parentId: 'F' });
    expect(moveFields(form({ parentId: 'F' }), inFolder, 's')).toBeNull();
    expect(moveFields(form({ parentId: null }), inFolder, 's')).toEqual({ newParentId: '', spaceId: 's' });
    expect(moveFields(form({ parentId: 'G' }), item('e'), 's')).toEqual({ newParentId: 'G', spaceId: 's' });
  });
});

describe('rename failures', () => {
  // The keys stand for the page's words.
  const t = ((key: string) => key) as unknown as TFunction;
  it.each([
    [new ApiError('VALIDATION_ERROR', '标签名称已存在', 400), { text: '标签名称已存在' }],
    [new Error('[VALIDATION_ERROR] 标签 "x" 已存在'), { text: '标签名称已存在' }],
    [new ApiError('VALIDATION_ERROR', 'Tag name too long', 400), { text: 'Tag name too long' }],
    // What the server says of its own failure is only a detail of the page's words.
    [new ApiError('DATABASE_ERROR', 'database is locked', 500), { text: '重命名失败', detail: 'database is locked' }],
    [new ApiError('UNAUTHORIZED', 'API authentication failed. Please refresh the page.', 401), { text: 'bookmarks:listError.sessionExpired', reload: true }],
    [new TypeError('Failed to fetch'), { text: 'common:failure.connectionLost' }],
    [new Error(''), { text: '重命名失败' }],
    [undefined, { text: '重命名失败' }],
  ])('%s shows %j', (err, words) => {
    expect(renameFailureWords(err, t)).toEqual(words);
  });
});
