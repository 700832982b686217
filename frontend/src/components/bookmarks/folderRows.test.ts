import { describe, expect, it } from 'vitest';
import type { FolderNode } from '../../lib/folders';
import { treeKeyAction, visibleFolderRows } from './folderRows';

const f = (id: string, children: FolderNode[] = []): FolderNode => ({ id, title: id.toUpperCase(), children });

describe('visibleFolderRows', () => {
  const tree = [f('a', [f('a1', [f('a1x')]), f('a2')]), f('b', [f('b1')]), f('c')];
  const lines = (open: string[]) =>
    visibleFolderRows(tree, new Set(open)).map((r) => `${r.depth}:${r.node.id}:${r.position}/${r.setSize}`);

  it.each([
    ['nothing open shows the top level', [], ['0:a:1/3', '0:b:2/3', '0:c:3/3']],
    ['an open folder shows its children right after it', ['a'], ['0:a:1/3', '1:a1:1/2', '1:a2:2/2', '0:b:2/3', '0:c:3/3']],
    ['an open folder under a closed one stays hidden', ['a1', 'b'], ['0:a:1/3', '0:b:2/3', '1:b1:1/1', '0:c:3/3']],
    [
      'open all the way down',
      ['a', 'a1', 'b', 'c'],
      ['0:a:1/3', '1:a1:1/2', '2:a1x:1/1', '1:a2:2/2', '0:b:2/3', '1:b1:1/1', '0:c:3/3'],
    ],
  ])('%s', (_name, open, want) => {
    expect(lines(open)).toEqual(want);
  });
});

describe('treeKeyAction', () => {
  // a (open): a1 (open): a1x; a2 | b (closed): b1 | c
  const tree = [f('a', [f('a1', [f('a1x')]), f('a2')]), f('b', [f('b1')]), f('c')];
  const open = new Set(['a', 'a1']);
  const rows = visibleFolderRows(tree, open);
  const at = (id: string) => rows.findIndex((r) => r.node.id === id);
  const act = (id: string, key: string) => {
    const action = treeKeyAction(rows, at(id), key, (x) => open.has(x));
    return action && `${action.kind} ${rows[action.index].node.id}`;
  };

  it.each([
    // [row, key, what happens]
    ['a', 'ArrowDown', 'focus a1'],
    ['a1x', 'ArrowDown', 'focus a2'],
    ['c', 'ArrowDown', 'focus c'],
    ['a2', 'ArrowUp', 'focus a1x'],
    ['a', 'ArrowUp', 'focus a'],
    ['a2', 'Home', 'focus a'],
    ['a', 'End', 'focus c'],
    ['b', 'ArrowRight', 'expand b'],
    ['a', 'ArrowRight', 'focus a1'],
    ['a1', 'ArrowRight', 'focus a1x'],
    ['c', 'ArrowRight', 'focus c'],
    ['a1', 'ArrowLeft', 'collapse a1'],
    ['a1x', 'ArrowLeft', 'focus a1'],
    ['a2', 'ArrowLeft', 'focus a'],
    ['b', 'ArrowLeft', 'focus b'],
    ['a', 'ArrowLeft', 'collapse a'],
    ['a1x', 'Enter', 'show a1x'],
    ['b', ' ', 'show b'],
    ['b', 'PageDown', null],
    ['b', 'Tab', null],
    ['b', 'x', null],
  ])('%s, %s: %s', (id, key, want) => {
    expect(act(id, key)).toEqual(want);
  });

  it('does nothing on a row that is not there', () => {
    expect(treeKeyAction([], 0, 'ArrowDown', () => false)).toBeNull();
  });
});
