import { listen } from './desktop';

/** What the native host announces after it has saved something (see the host notification). */
export interface NativeHostEvent {
  type: string;
  timestamp?: number | string;
}

export const NATIVE_HOST_EVENT = 'native-host-event';

/** Rejects in a browser tab, where there is nothing to listen to. */
export function subscribeNativeHostEvents(handler: (event: NativeHostEvent) => void): Promise<() => void> {
  return listen(NATIVE_HOST_EVENT, (payload) => handler(payload as NativeHostEvent));
}
