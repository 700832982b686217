import { useEffect, useSyncExternalStore } from 'react';
import { type Theme, useAppSettingsStore } from '../stores/appSettings';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function darkQuery(): MediaQueryList | undefined {
  return typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : undefined;
}

function subscribeSystemScheme(onChange: () => void): () => void {
  const query = darkQuery();
  query?.addEventListener('change', onChange);
  return () => query?.removeEventListener('change', onChange);
}

/** Whether the operating system asks for a dark scheme right now; follows its changes. */
export function useSystemPrefersDark(): boolean {
  return useSyncExternalStore(subscribeSystemScheme, () => darkQuery()?.matches ?? false);
}

export function isDarkTheme(theme: Theme, systemDark: boolean): boolean {
  return theme === 'dark' || (theme === 'system' && systemDark);
}

/** Applies the chosen scheme to the document; mounted once by the shell. */
export function useTheme() {
  const theme = useAppSettingsStore((s) => s.theme);
  const setTheme = useAppSettingsStore((s) => s.setTheme);
  const systemDark = useSystemPrefersDark();
  const dark = isDarkTheme(theme, systemDark);

  useEffect(() => {
    document.documentElement.classList.toggle('dark', dark);
  }, [dark]);

  return { theme, setTheme, isDark: dark };
}
