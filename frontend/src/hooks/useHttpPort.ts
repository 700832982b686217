import { useEffect, useState } from 'react';
import { DEFAULT_HTTP_PORT, getAppInfo, isValidPort, pagePort } from '../lib/api/client';
import { isDesktop } from '../lib/desktop';

/** The port of the local HTTP server: from the desktop app when in its window, else the page's own. */
export function useHttpPort(): number {
  const [port, setPort] = useState(() => (isDesktop ? DEFAULT_HTTP_PORT : pagePort()));
  useEffect(() => {
    if (!isDesktop) return;
    let live = true;
    getAppInfo().then(
      (info) => {
        if (live && isValidPort(info?.httpPort)) setPort(info.httpPort);
      },
      (err: unknown) => console.error('Failed to read the app info:', err),
    );
    return () => {
      live = false;
    };
  }, []);
  return port;
}
