// The desktop window injects one frozen bridge object before the page's scripts run;
// a browser tab has none. Everything that needs the desktop shell goes through here.

export interface DesktopBridge {
  /** Resolves with the command's value; rejects with its `{code, message}` error or a plain text. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Resolves with a function that stops listening. */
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

export function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  const bridge = desktopBridge();
  if (!bridge) return Promise.reject(new Error(`"${event}" events are only available in the desktop app`));
  return bridge.listen(event, handler);
}

/** The text a failed IPC call carries: the error record's message, or the plain text it rejected with. */
export function errorMessage(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err && typeof err === 'object' && 'message' in err && typeof err.message === 'string') return err.message;
  return String(err);
}
