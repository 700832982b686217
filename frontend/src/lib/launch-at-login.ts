import { desktopBridge } from './desktop';

type AutostartModule = typeof import('./plugins/autostart');

let loading: Promise<AutostartModule> | undefined;

function load(): Promise<AutostartModule> {
  if (!desktopBridge()) {
    return Promise.reject(new Error('Launch at login is only available in the desktop app'));
  }
  loading ??= import('./plugins/autostart').catch((err: unknown) => {
    // Let the next use try again rather than keep a failed load forever.
    loading = undefined;
    throw err;
  });
  return loading;
}

export async function isLaunchAtLoginEnabled(): Promise<boolean> {
  return (await load()).isEnabled();
}

export async function setLaunchAtLogin(enabled: boolean): Promise<void> {
  const autostart = await load();
  await (enabled ? autostart.enable() : autostart.disable());
}
