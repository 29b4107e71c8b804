// The seam for named events the host sends to the page. Tests swap the source to emit their own;
// the real one subscribes through the host's injected bridge object.

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;
export type EventSource = (name: string, handler: EventHandler) => Unlisten;

const noop: Unlisten = () => {};

// Outside the host (a plain browser, the page under test) there is nothing to listen to.
const hostEventSource: EventSource = (name, handler) => {
  const bridge = typeof window === 'undefined' ? undefined : window.__VANTOREL__;
  if (typeof bridge?.listen !== 'function') return noop;
  const unlisten = bridge.listen(name, handler);
  return typeof unlisten === 'function' ? unlisten : noop;
};

let source: EventSource = hostEventSource;

export function setEventSource(next: EventSource | null): void {
  source = next ?? hostEventSource;
}

/**
 * Calls the handler with each payload of the named event until the returned function is called.
 * Calling it more than once is harmless.
 */
export function listen<T>(name: string, handler: (payload: T) => void): Unlisten {
  let active = true;
  const unlisten = source(name, (payload) => {
    if (active) handler(payload as T);
  });
  return () => {
    if (!active) return;
    active = false;
    unlisten();
  };
}
