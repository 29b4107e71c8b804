import { useCallback, useState, type RefObject } from 'react';
import { useNearViewport } from './useNearViewport';

export interface CardPreviewState {
  /** Whether the card shows its preview now. */
  shows: boolean;
  /** The preview budget took the card's preview back: it waits to come near the screen again. */
  letGo: () => void;
}

/**
 * Whether a card shows its preview. It does once it first comes near the screen (the first cards
 * at once), and keeps it from then on: new tasks push cards down the wall, and a card that falls
 * out of the first ones would otherwise drop its file, fetch it again and restart its video. Only
 * the preview budget takes it back, from a card far off screen; that card loads it again when it
 * comes near.
 */
export function useCardPreview(ref: RefObject<Element | null>, wanted: boolean, priority: boolean): CardPreviewState {
  const [shown, setShown] = useState(false);
  const [lettings, setLettings] = useState(0);
  const eager = priority && lettings === 0;
  const near = useNearViewport(ref, wanted && !eager && !shown, lettings);
  const shows = wanted && (near || shown);
  if (shows && !shown) setShown(true);
  const letGo = useCallback(() => {
    setShown(false);
    setLettings((count) => count + 1);
  }, []);
  return { shows, letGo };
}
