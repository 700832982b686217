// The AI organise page's limit: a thousand bookmarks can be analysed, one more cannot. Its own file,
// as filling a space with a thousand bookmarks takes a while.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { useServer } from './lib/journey.mjs';
import { footer, footerReads, openOrganize, seedQuickly, startButton, tick } from './lib/organize-page.mjs';
import { manyBookmarks, seedSpace } from './lib/seed.mjs';

const server = useServer();

describe('limit', () => {
  it('shows the limit above 1000 bookmarks and keeps Start disabled; 1000 can start', async () => {
    const big = await seedSpace(server, []);
    const folder = await big.api.post('/bookmarks', { spaceId: big.spaceId, parentId: null, title: 'Big', isFolder: true });
    await seedQuickly(big.api, big.spaceId, folder.id, manyBookmarks(1000, 'Item'), big.ids);
    await seedQuickly(big.api, big.spaceId, null, [{ title: 'Extra' }], big.ids);
    const { page } = await openOrganize(server, big.spaceId);

    await tick(page, folder.id);
    await footerReads(page, 'Selected: 1001 items (approx. 1000 bookmarks)');
    assert.equal(await startButton(page).isEnabled(), true);
    await tick(page, big.ids.Extra);
    await footerReads(page, 'Selected 1001 bookmarks, exceeded limit of 1000');
    assert.equal(await footer(page).getAttribute('data-tone'), 'limit');
    assert.equal(await startButton(page).isDisabled(), true);
  });
});
