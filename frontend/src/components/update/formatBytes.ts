const UNITS = ['B', 'KB', 'MB', 'GB'];

/** "0 B", "1.5 KB", "1 MB": the largest unit not above the number, one decimal, ".0" dropped. */
export function formatBytes(bytes: number): string {
  if (!bytes || bytes <= 0) return '0 B';
  const unit = Math.min(UNITS.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
  const value = Math.round((bytes / 1024 ** unit) * 10) / 10;
  return `${value} ${UNITS[unit]}`;
}
