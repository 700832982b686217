const twoDigits = (n: number) => String(n).padStart(2, '0');

/**
 * A creation time as 2024/01/05 in local time (the zh-CN short date), or "-" when it is not a time.
 * Written out by hand: making a zh-CN Intl formatter loads the locale's data, which holds the page's
 * thread for hundreds of milliseconds in Chromium.
 */
export function formatCreatedAt(text: string | null | undefined): string {
  if (!text) return '-';
  // Engines differ on fractions finer than milliseconds; cut them to three digits.
  const date = new Date(text.replace(/(\.\d{3})\d+/, '$1'));
  if (Number.isNaN(date.getTime())) return '-';
  return `${date.getFullYear()}/${twoDigits(date.getMonth() + 1)}/${twoDigits(date.getDate())}`;
}
