// Screenshots of the search results in both themes and both languages.
import { describe, it } from 'node:test';
import { useServer } from './lib/journey.mjs';
import { LOOKS, setLook, shoot } from './lib/looks.mjs';
import { openSearchPage, rows, search } from './lib/search-box.mjs';
import { seedSpace } from './lib/seed.mjs';

const server = useServer();

describe('search looks', () => {
  it('looks right in both themes and both languages', async () => {
    const { spaceId } = await seedSpace(server, [
      { folder: 'Reading list', children: [{ folder: '长期阅读', children: [{ title: 'Design notes', description: 'Notes on design systems and design tokens' }] }] },
      { title: 'A design title long enough to run past the width of the result list without wrapping at all' },
      { folder: 'design folder' },
      { title: '设计 design 中文标题', url: 'https://例子.测试/design' },
    ]);
    const { page, box } = await openSearchPage(server, spaceId);
    for (const look of LOOKS) {
      await setLook(page, look);
      await page.getByTestId('space-selector').waitFor();
      await search(page, box, 'design');
      await rows(page).nth(3).waitFor();
      await rows(page).filter({ hasText: 'Design notes' }).getByText('Reading list / 长期阅读').waitFor();
      await rows(page).filter({ hasText: 'Design notes' }).hover();
      await shoot(page, 'search-results', look);
      await search(page, box, 'nothing like it');
      await page.getByText(/No matching bookmarks found|未找到匹配的书签/).waitFor();
      await shoot(page, 'search-no-results', look);
    }
  });
});
