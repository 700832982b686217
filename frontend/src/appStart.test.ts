import { afterEach, describe, expect, it } from 'vitest';

// Chromium loads a locale's data the first time a formatter of that locale is made: a zh-CN date
// formatter alone held the page's thread for hundreds of milliseconds. The application's main script
// is evaluated in one task on every start, and a page's area when the page is first shown, so none is
// made there; they are made, or done without, where a text is formatted.
const FORMATTERS = [
  'Collator',
  'DateTimeFormat',
  'DisplayNames',
  'ListFormat',
  'NumberFormat',
  'PluralRules',
  'RelativeTimeFormat',
  'Segmenter',
] as const;

const real = new Map<string, unknown>();

afterEach(() => {
  for (const [name, value] of real) Object.assign(Intl, { [name]: value });
  real.clear();
});

describe('the start of the application', () => {
  it('evaluates its main script and the pages fetched later without making a locale formatter', async () => {
    const made: string[] = [];
    for (const name of FORMATTERS) {
      const original = Intl[name] as unknown as new (...args: unknown[]) => object;
      if (typeof original !== 'function') continue;
      real.set(name, original);
      const watched = new Proxy(original, {
        construct(target, args, newTarget) {
          made.push(`${name}(${JSON.stringify(args)})`);
          return Reflect.construct(target, args, newTarget) as object;
        },
        apply(target, self, args) {
          made.push(`${name}(${JSON.stringify(args)})`);
          return Reflect.apply(target, self, args) as object;
        },
      });
      Object.assign(Intl, { [name]: watched });
    }
    await import('./app');
    await import('./pages/ai/aiArea');
    await import('./pages/settings/settingsArea');
    expect(made).toEqual([]);
  });
});
