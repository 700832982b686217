// The desktop window injects one frozen bridge object before the page's scripts run;
// a browser tab has none. Everything that needs the desktop shell goes through here.

export interface DesktopBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __QUORVELLINE_DESKTOP__?: DesktopBridge;
    __QUORVELLINE_API_TOKEN__?: string;
  }
}

export function desktopBridge(): DesktopBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUORVELLINE_DESKTOP__;
}

export const isDesktop: boolean = desktopBridge() !== undefined;

export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = desktopBridge();
  if (!bridge) return Promise.reject(new Error(`"${command}" is only available in the desktop app`));
  return bridge.invoke<T>(command, args);
}
