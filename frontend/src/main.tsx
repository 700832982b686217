import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { AppShell } from './components/layout/AppShell';
import './i18n';
import { initApiBase } from './lib/api/client';
import './index.css';

async function bootstrap() {
  // The pages draw their own context menus; the browser's would offer reload, inspect and the like.
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  await initApiBase();
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <BrowserRouter>
        <AppShell />
      </BrowserRouter>
    </StrictMode>,
  );
}

void bootstrap();
