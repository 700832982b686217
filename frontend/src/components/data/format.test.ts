import { describe, expect, it } from 'vitest';
import { formatBytes } from '../update/formatBytes';
import { fileNameOf, formatFileSize, formatSeconds, progressPercent } from './format';

describe('data page texts', () => {
  it('sizes of backup files', () => {
    const cases: [number, string][] = [
      [0, '0 B'],
      [1023, '1023 B'],
      [1024, '1.0 KB'],
      [1536, '1.5 KB'],
      [5 * 1024 * 1024, '5.0 MB'],
      [3 * 1024 * 1024 * 1024, '3072.0 MB'],
    ];
    for (const [bytes, text] of cases) expect(formatFileSize(bytes), String(bytes)).toBe(text);
  });

  it('sizes in the update dialog', () => {
    const cases: [number, string][] = [
      [0, '0 B'],
      [512, '512 B'],
      [1536, '1.5 KB'],
      [1048576, '1 MB'],
      [1.25 * 1024 ** 3, '1.3 GB'],
      [5 * 1024 ** 4, '5120 GB'],
    ];
    for (const [bytes, text] of cases) expect(formatBytes(bytes), String(bytes)).toBe(text);
  });

  it('import percentages, durations and file names', () => {
    expect([progressPercent(0, 0), progressPercent(50, 200), progressPercent(1, 3), progressPercent(200, 200)]).toEqual([0, 25, 33, 100]);
    expect([formatSeconds(1234), formatSeconds(5)]).toEqual(['1.23', '0.01']);
    expect(['/home/u/bookmarks.html', 'C:\\Users\\u\\export.html', 'plain.html', 'dir/'].map(fileNameOf)).toEqual([
      'bookmarks.html',
      'export.html',
      'plain.html',
      '',
    ]);
  });
});
