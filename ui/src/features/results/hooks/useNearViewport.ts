import { createContext, useContext, useLayoutEffect, useState, type RefObject } from 'react';
import type { ViewportWatcher } from '../viewportWatcher';

export const ViewportWatcherContext = createContext<ViewportWatcher | null>(null);

/**
 * True once the element has come near the screen, and from then on; always true when not asked.
 * A new `round` forgets that it came near, to wait for it again.
 */
export function useNearViewport(ref: RefObject<Element | null>, ask: boolean, round = 0): boolean {
  const watcher = useContext(ViewportWatcherContext);
  const [near, setNear] = useState(() => !watcher?.watches);
  const [nearRound, setNearRound] = useState(round);
  let seen = near;
  if (round !== nearRound) {
    seen = !watcher?.watches;
    setNearRound(round);
    setNear(seen);
  }

  // Before the frame is drawn, so a card already near the screen starts loading with it.
  useLayoutEffect(() => {
    const element = ref.current;
    if (!ask || near || !watcher || !element) return;
    return watcher.watch(element, () => setNear(true));
  }, [ask, near, watcher, ref]);

  return seen || !ask;
}
