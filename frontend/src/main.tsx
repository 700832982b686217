// The page's script: small, so its first request (the spaces, which everything else waits for)
// leaves while the rest of the application is still being fetched and evaluated.
import { initApiBase, prefetchSpaces } from './lib/api/client';
import { holdEarlyNativeHostEvents } from './lib/events';
import { readRestoredMark } from './lib/pageRestore';
import { storedOnboardingDone } from './stores/settingsRecord';
import './index.css';

async function bootstrap() {
  // The pages draw their own context menus; the browser's would offer reload, inspect and the like.
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  // Before the router reads the address.
  readRestoredMark();
  // Before any read leaves, so that nothing saved meanwhile goes unannounced.
  holdEarlyNativeHostEvents();
  await initApiBase();
  // The first-run screen reads no spaces; the shell does, at once.
  if (storedOnboardingDone()) prefetchSpaces();
  // React DOM first, as a script of its own. It makes error objects as it starts, and Chromium reads
  // again the source of every script on the stack to place each one: with React DOM inside the main
  // part, that was the whole main part, a few hundred milliseconds in the one task that evaluates it.
  await import('react-dom/client');
  const { renderApp } = await import('./app');
  renderApp();
}

void bootstrap();
