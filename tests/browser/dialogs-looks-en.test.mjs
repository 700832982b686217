// Screenshots of every bookmark and tag dialog in both themes, English.
import { after, before, describe, it } from 'node:test';
import { shootDialogs } from './lib/dialogs-looks.mjs';
import { removeTemps, startServer } from './lib/harness.mjs';
import { LOOKS } from './lib/looks.mjs';

let server;

before(async () => {
  server = await startServer();
});

after(async () => {
  await server?.stop();
  await removeTemps();
});

describe('dialog looks', () => {
  it('every dialog, light and dark', async () => {
    await shootDialogs(server, LOOKS.filter((look) => look.language === 'en'));
  });
});
