import { useEffect } from 'react';

/**
 * Listens to a desktop event for as long as the page is open. Subscribed once per opening, so the
 * handler must only use state setters and store operations.
 */
export function useDesktopEvent<T>(
  subscribe: (handler: (payload: T) => void) => Promise<() => void>,
  handler: (payload: T) => void,
): void {
  useEffect(() => {
    let stop: (() => void) | undefined;
    let closed = false;
    subscribe(handler).then(
      (unlisten) => {
        if (closed) unlisten();
        else stop = unlisten;
      },
      (err: unknown) => console.error('Failed to listen for desktop events:', err),
    );
    return () => {
      closed = true;
      stop?.();
    };
  }, []);
}
