import { useEffect, useState } from 'react';
import { ExternalLink } from 'lucide-react';
import { isDesktop } from './lib/desktop';
import { openExternal } from './lib/external';
import { isLaunchAtLoginEnabled, setLaunchAtLogin } from './lib/launch-at-login';

const DEFAULT_PORT = 19528;

function browserUrl(): string {
  const port = isDesktop ? DEFAULT_PORT : Number(window.location.port) || DEFAULT_PORT;
  return `http://127.0.0.1:${port}`;
}

function LaunchAtLoginSwitch() {
  const [enabled, setEnabled] = useState(false);

  useEffect(() => {
    isLaunchAtLoginEnabled().then(setEnabled, (err: unknown) => console.error(err));
  }, []);

  const toggle = (next: boolean) => {
    setLaunchAtLogin(next).then(
      () => setEnabled(next),
      (err: unknown) => console.error(err),
    );
  };

  return (
    <label className="flex items-center gap-2 text-sm">
      <input type="checkbox" checked={enabled} onChange={(e) => toggle(e.target.checked)} />
      Start automatically at login
    </label>
  );
}

export default function App() {
  return (
    <div className="flex h-screen flex-col bg-slate-50 text-slate-900 dark:bg-slate-900 dark:text-slate-100">
      <header className="flex h-14 items-center justify-between border-b border-slate-200 px-4 dark:border-slate-700">
        <span className="text-lg font-bold text-blue-600">Quorvelline</span>
        <button
          type="button"
          aria-label="Open in Browser"
          title="Open in Browser"
          className="rounded-md p-2 text-slate-600 hover:bg-slate-200 dark:text-slate-300 dark:hover:bg-slate-800"
          onClick={() => void openExternal(browserUrl())}
        >
          <ExternalLink className="h-5 w-5" />
        </button>
      </header>
      <main className="flex flex-1 flex-col items-center justify-center gap-4">
        <img src="/logo.png" alt="" className="h-24 w-24" />
        <p className="text-slate-600 dark:text-slate-400">Your bookmarks will appear here.</p>
        {isDesktop && <LaunchAtLoginSwitch />}
      </main>
    </div>
  );
}
