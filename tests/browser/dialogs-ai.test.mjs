// The AI title and tag buttons of the bookmark dialog against the fake chat server, through a
// headless server whose data directory points at it, and against a server without AI settings.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { chips, openAdd, openBookmarksPage, tagBox } from './lib/dialogs-page.mjs';
import { startFakeChat, writeAiSettings } from './lib/fake-chat.mjs';
import { closeContexts, removeTemps, startServer, tempDir } from './lib/harness.mjs';
import { seedSpace } from './lib/seed.mjs';

let server; // no AI settings
let aiServer; // AI settings pointing at the fake chat server
let chat;

before(async () => {
  chat = await startFakeChat({ replies: ['["a", "b"]'], fallback: '"Generated title"' });
  const dataDir = await tempDir('qv-browser-ai-data-');
  await writeAiSettings(dataDir, { apiUrl: chat.baseUrl });
  [server, aiServer] = await Promise.all([startServer(), startServer({ dataDir })]);
});

after(async () => {
  await Promise.all([server?.stop(), aiServer?.stop(), chat?.stop()]);
  await removeTemps();
});

afterEach(closeContexts);

const openPage = (spaceId, { on = server, settings } = {}) => openBookmarksPage(on, spaceId, { settings });

describe('AI buttons', () => {
  it('merges suggested tags after the chosen ones and fills in a generated title, through the chat service', async () => {
    const { spaceId } = await seedSpace(aiServer, [{ title: 'Seed' }]);
    const { page, writes } = await openPage(spaceId, { on: aiServer });
    const add = await openAdd(page);
    const aiTitle = add.getByRole('button', { name: 'Generate Title with AI' });
    const aiTags = add.getByRole('button', { name: 'AI Suggest Tags' });
    assert.equal(await aiTitle.isDisabled(), true);
    assert.equal(await aiTags.isDisabled(), true);

    await add.getByRole('textbox', { name: /^Title/ }).fill('Rust book');
    await add.getByRole('textbox', { name: /^URL/ }).fill('https://doc.rust-lang.org/book/');
    for (const name of ['b', 'c']) {
      await tagBox(page).fill(name);
      await tagBox(page).press('Enter');
    }
    await aiTags.click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=tag-chip]').length === 3);
    assert.deepEqual(await chips(page), ['b', 'c', 'a']);

    await aiTitle.click();
    await page.waitForFunction(() => document.querySelector('[role=dialog] input')?.value === 'Generated title');

    const [tagsCall, titleCall] = await chat.requests();
    assert.equal(tagsCall.path, '/v1/chat/completions');
    assert.equal(tagsCall.body.model, 'fake-model');
    assert.match(tagsCall.body.messages[0].content, /You are a bookmark tag recommendation expert/);
    assert.match(tagsCall.body.messages[1].content, /Rust book/);
    assert.match(titleCall.body.messages[1].content, /doc\.rust-lang\.org/);
    assert.ok(tagsCall.headers.some(([n, v]) => n.toLowerCase() === 'authorization' && v === 'Bearer test-key'));

    await add.getByRole('button', { name: 'Add', exact: true }).click();
    await add.waitFor({ state: 'detached' });
    const created = writes.find((w) => w.path === '/api/bookmarks').body;
    assert.deepEqual([created.title, created.tags], ['Generated title', ['b', 'c', 'a']]);
    const suggest = writes.find((w) => w.path === '/api/ai/tags/suggest').body;
    assert.deepEqual(suggest, { title: 'Rust book', url: 'https://doc.rust-lang.org/book/', locale: 'en', spaceId });
  });

  it('shows the server refusal when no AI service is set up, and keeps the form', async () => {
    const { spaceId } = await seedSpace(server, [{ title: 'Seed' }]);
    const { page } = await openPage(spaceId, { settings: { language: 'zh' } });
    const add = await openAdd(page, '添加书签', '添加');
    await add.getByRole('textbox', { name: /^标题/ }).fill('No AI here');
    await add.getByRole('button', { name: 'AI 建议标签' }).click();
    await add.getByRole('alert').filter({ hasText: '请先配置 AI API' }).waitFor();
    assert.equal(await add.getByRole('textbox', { name: /^标题/ }).inputValue(), 'No AI here');
    await add.getByRole('textbox', { name: /^URL/ }).fill('https://x.example');
    await add.getByRole('button', { name: 'AI 生成标题' }).click();
    await add.getByRole('alert').filter({ hasText: '请先配置 AI API' }).waitFor();
    assert.equal(await add.getByRole('textbox', { name: /^标题/ }).inputValue(), 'No AI here');
  });
});
