import { afterEach, describe, expect, it, vi } from 'vitest';
import i18n, { resolveLanguage } from '.';
import { NAMESPACES, resources } from './resources';

type Tree = { [key: string]: string | Tree };

function flatten(tree: Tree, prefix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [name, value] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${name}` : name;
    if (typeof value === 'string') out.set(key, value);
    else for (const [k, v] of flatten(value, key)) out.set(k, v);
  }
  return out;
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();
}

const tables = Object.fromEntries(
  (['zh', 'en'] as const).map((lang) => [
    lang,
    Object.fromEntries(NAMESPACES.map((ns) => [ns, flatten(resources[lang][ns] as Tree)])),
  ]),
) as Record<'zh' | 'en', Record<string, Map<string, string>>>;

afterEach(async () => {
  await i18n.changeLanguage('zh');
});

describe('translation tables', () => {
  it.each([
    ['common', 65],
    ['bookmarks', 110],
    ['ai', 136],
    ['settings', 276],
    ['spaces', 27],
    ['search', 16],
  ])('%s has the same %d keys in both languages', (ns, count) => {
    const zh = [...tables.zh[ns].keys()].sort();
    const en = [...tables.en[ns].keys()].sort();
    expect(en).toEqual(zh);
    expect(zh).toHaveLength(count);
  });

  it.each(NAMESPACES)('%s: every key has the same placeholders in both languages, from the known set', (ns) => {
    const known = new Set(['count', 'bookmarkCount', 'bookmarks', 'current', 'feature', 'folders', 'max', 'min', 'name', 'path', 'reason', 'shortcut', 'status', 'tag', 'time', 'title', 'total', 'version']);
    for (const [key, zh] of tables.zh[ns]) {
      const en = tables.en[ns].get(key)!;
      expect(placeholders(en), `${ns}:${key}`).toEqual(placeholders(zh));
      for (const p of placeholders(zh)) expect(known, `${ns}:${key} uses {{${p}}}`).toContain(p);
      expect(zh.trim(), `${ns}:${key} is empty`).not.toBe('');
      expect(en.trim(), `${ns}:${key} is empty`).not.toBe('');
    }
  });

  it('holds markup only in the texts that are rendered as markup', () => {
    const withMarkup = new Set<string>();
    for (const lang of ['zh', 'en'] as const) {
      for (const ns of NAMESPACES) {
        for (const [key, text] of tables[lang][ns]) {
          if (/<\/?[a-z]+>/i.test(text)) withMarkup.add(`${ns}:${key}`);
        }
      }
    }
    expect([...withMarkup].sort()).toEqual([
      'ai:organize.preview.bookmarksToMove',
      'ai:organize.preview.foldersToCreate',
      'ai:organize.preview.foldersToReuse',
      'bookmarks:toolbar.selected',
    ]);
    expect(tables.en.settings.get('ai.help.ollama.step2')).toBe('2. Run ollama run <model-name>');
  });

  it('never assumes macOS', () => {
    for (const lang of ['zh', 'en'] as const) {
      for (const ns of NAMESPACES) {
        for (const [key, text] of tables[lang][ns]) expect(text, `${lang} ${ns}:${key}`).not.toMatch(/mac\s?os|⌘|finder|keychain|dock/i);
      }
    }
  });
});

describe('lookups', () => {
  it('fills placeholders in both languages', async () => {
    for (const [lang, expected] of [
      ['en', 'Selected 1001 bookmarks, exceeded limit of 1000'],
      ['zh', '已选择 1001 个书签，超出上限 1000'],
    ]) {
      await i18n.changeLanguage(lang);
      expect(i18n.t('ai:organize.picker.exceededLimit', { count: 1001, max: 1000 })).toBe(expected);
    }
  });

  it('inserts values as typed, without escaping', async () => {
    await i18n.changeLanguage('en');
    expect(i18n.t('bookmarks:breadcrumb.tag', { tag: '<b>&"x"' })).toBe('Tag: <b>&"x"');
  });

  it('falls back to Chinese for a language without tables', async () => {
    await i18n.changeLanguage('fr');
    expect(i18n.t('common:actions.save')).toBe('保存');
  });

  it('gives the default for a key missing in both languages, else the key', async () => {
    await i18n.changeLanguage('en');
    expect(i18n.t('settings:ai.help.custom.step2', { defaultValue: '' })).toBe('');
    expect(i18n.t('settings:no.such.key')).toBe('no.such.key');
  });

  it('remembers the language switched to', async () => {
    await i18n.changeLanguage('en');
    expect(localStorage.getItem('quorvelline-language')).toBe('en');
  });
});

describe('resolveLanguage', () => {
  it.each([
    ['zh-CN', 'zh'],
    ['zh-TW', 'zh'],
    ['zh', 'zh'],
    ['en-US', 'en'],
    ['fr-FR', 'en'],
    ['', 'en'],
  ])('"system" with a browser in %s gives %s', (tag, expected) => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(tag);
    expect(resolveLanguage('system')).toBe(expected);
  });

  it('keeps an explicit choice', () => {
    expect(resolveLanguage('zh')).toBe('zh');
    expect(resolveLanguage('en')).toBe('en');
  });
});
