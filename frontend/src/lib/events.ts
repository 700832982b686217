import { listen } from './desktop';

/** What the native host announces after it has saved something (see the host notification). */
export interface NativeHostEvent {
  type: string;
  timestamp?: number | string;
}

export const NATIVE_HOST_EVENT = 'native-host-event';

// Events that came before the shell subscribed. The page's first reads leave before the shell has
// mounted, so a bookmark saved in between would otherwise be neither in them nor announced.
interface HeldEvents {
  events: NativeHostEvent[];
  stop?: () => void;
}
let early: HeldEvents | null = null;

/** Called by the page's script before its first reads: keeps what arrives until the shell subscribes. */
export function holdEarlyNativeHostEvents(): void {
  if (early) return;
  const held: HeldEvents = { events: [] };
  early = held;
  listen(NATIVE_HOST_EVENT, (payload) => held.events.push(payload as NativeHostEvent)).then(
    (stop) => {
      if (early === held) held.stop = stop;
      else stop();
    },
    () => {
      // A browser tab has no desktop events.
      if (early === held) early = null;
    },
  );
}

/** Rejects in a browser tab, where there is nothing to listen to. The first subscriber also gets what was held. */
export function subscribeNativeHostEvents(handler: (event: NativeHostEvent) => void): Promise<() => void> {
  return listen(NATIVE_HOST_EVENT, (payload) => handler(payload as NativeHostEvent)).then((unlisten) => {
    const held = early;
    early = null;
    if (held) {
      held.stop?.();
      for (const event of held.events) handler(event);
    }
    return unlisten;
  });
}
