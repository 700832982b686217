import { StrictMode, startTransition } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { AppShell } from './components/layout/AppShell';
import './i18n';

/** Draws the shell into the element "root". */
export function renderApp(): void {
  const root = createRoot(document.getElementById('root')!);
  // A transition yields to the browser every few milliseconds, so answers and input are taken in
  // while the first render runs.
  startTransition(() =>
    root.render(
      <StrictMode>
        <BrowserRouter>
          <AppShell />
        </BrowserRouter>
      </StrictMode>,
    ),
  );
}
