import type { DesktopBridge } from '../lib/desktop';

type Handler = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeBridge {
  calls: { command: string; args: Record<string, unknown> | undefined }[];
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  uninstall(): void;
}

/**
 * Puts a stand-in for the desktop window's bridge on `window`. Each command answers with its
 * handler's value (a thrown value becomes the rejection); commands without one reject with a text.
 */
export function installFakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const calls: FakeBridge['calls'] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const bridge: DesktopBridge = Object.freeze({
    invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
      calls.push({ command, args });
      const handler = handlers[command];
      if (!handler) return Promise.reject(`Command ${command} not found`);
      try {
        return Promise.resolve(handler(args) as T);
      } catch (err) {
        return Promise.reject(err);
      }
    },
    listen(event: string, handler: (payload: unknown) => void) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return Promise.resolve(() => {
        set.delete(handler);
      });
    },
  });
  window.__QUORVELLINE_DESKTOP__ = bridge;
  return {
    calls,
    emit(event, payload) {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload);
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    uninstall() {
      delete window.__QUORVELLINE_DESKTOP__;
    },
  };
}
