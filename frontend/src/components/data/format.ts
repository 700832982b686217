// Texts of the data pages: sizes, dates, durations, percentages and file names.

/** "1023 B", "1.5 KB", "5.0 MB". */
export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

/** The moment as a local date and time, in the Chinese form for the Chinese UI. */
export function formatDateTime(value: string, language: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return date.toLocaleString(language.startsWith('zh') ? 'zh-CN' : 'en-US');
}

/** Seconds with two decimals, as "1.23". */
export function formatSeconds(ms: number): string {
  return (ms / 1000).toFixed(2);
}

/** Whole percent of current out of total; 0 while the total is 0. */
export function progressPercent(current: number, total: number): number {
  return Math.round((current / Math.max(total, 1)) * 100);
}

/** The part of a path after the last "/" or "\". */
export function fileNameOf(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

/** How a space is named in the data pages' choices: its icon, or a folder, and its name. */
export function spaceLabel(space: { icon: string | null; name: string }): string {
  return `${space.icon || '📁'} ${space.name}`;
}
