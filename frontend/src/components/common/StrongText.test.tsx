import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import i18n from '../../i18n';
import { StrongText } from './StrongText';

afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('zh');
});

describe('StrongText', () => {
  it.each([
    ['en', 'bookmarks:toolbar.selected', '<strong class="font-semibold">3</strong> selected'],
    ['zh', 'bookmarks:toolbar.selected', '已选择 <strong class="font-semibold">3</strong> 项'],
    ['en', 'ai:organize.preview.foldersToCreate', 'Will create <strong class="font-semibold">3</strong> new folders'],
    ['zh', 'ai:organize.preview.bookmarksToMove', '将移动 <strong class="font-semibold">3</strong> 个书签'],
  ])('%s %s', async (lang, key, html) => {
    await i18n.changeLanguage(lang);
    const { container } = render(<StrongText i18nKey={key} count={3} />);
    expect(container.innerHTML).toBe(html);
  });
});
