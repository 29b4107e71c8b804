import { useRef, type SyntheticEvent } from 'react';

/**
 * The web view's media player counts a file as playable through only once its whole-file download
 * estimate completes, which for a blob address it never does, so the autoplay attribute alone
 * leaves a video paused. This handler starts it at its first "can play", once: later ones (after a
 * seek, or after the user paused) leave the user's choice alone. A refused start leaves the
 * controls for the user; there is nothing to report.
 */
export function useStartOnFirstCanPlay() {
  const started = useRef(false);
  return (event: SyntheticEvent<HTMLVideoElement>) => {
    if (started.current) return;
    started.current = true;
    const video = event.currentTarget;
    if (video.paused) void video.play().catch(() => {});
  };
}

/**
 * Loops a video from its end with an ordinary seek. The loop attribute makes the player restart
 * with a seek that waits for its decoding thread, while that thread waits for the page to paint
 * its frame: the page froze for good.
 */
export function playAgainFromStart(event: SyntheticEvent<HTMLVideoElement>) {
  const video = event.currentTarget;
  video.currentTime = 0;
  void video.play().catch(() => {});
}
