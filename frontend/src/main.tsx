import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { AppShell } from './components/layout/AppShell';
import './i18n';
import { initApiBase, prefetchSpaces } from './lib/api/client';
import { useAppSettingsStore } from './stores/appSettings';
import './index.css';

async function bootstrap() {
  // The pages draw their own context menus; the browser's would offer reload, inspect and the like.
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  await initApiBase();
  // The first-run screen reads no spaces; the shell does, at once.
  if (useAppSettingsStore.getState().hasCompletedOnboarding) prefetchSpaces();
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <BrowserRouter>
        <AppShell />
      </BrowserRouter>
    </StrictMode>,
  );
}

void bootstrap();
