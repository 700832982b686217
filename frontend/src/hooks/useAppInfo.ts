import { useEffect, useState } from 'react';
import { getAppInfo } from '../lib/api/client';
import { isDesktop } from '../lib/desktop';
import type { AppInfo } from '../types/models';

/** The desktop app's information once it has answered; null in a browser tab or when it fails. */
export function useAppInfo(): AppInfo | null {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    if (!isDesktop) return;
    let live = true;
    getAppInfo().then(
      (answer) => {
        if (live) setInfo(answer);
      },
      (err: unknown) => console.error('Failed to read the app info:', err),
    );
    return () => {
      live = false;
    };
  }, []);
  return info;
}
