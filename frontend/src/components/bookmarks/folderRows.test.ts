import { describe, expect, it } from 'vitest';
import type { FolderNode } from '../../lib/folders';
import { visibleFolderRows } from './folderRows';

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
