const dateFormat = new Intl.DateTimeFormat('zh-CN', { year: 'numeric', month: '2-digit', day: '2-digit' });

/** A creation time as 2024/01/05 in local time, or "-" when it is not a time. */
export function formatCreatedAt(text: string | null | undefined): string {
  if (!text) return '-';
  // Engines differ on fractions finer than milliseconds; cut them to three digits.
  const date = new Date(text.replace(/(\.\d{3})\d+/, '$1'));
  if (Number.isNaN(date.getTime())) return '-';
  return dateFormat.format(date);
}
