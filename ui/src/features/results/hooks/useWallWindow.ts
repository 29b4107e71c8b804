import { useLayoutEffect, useState, type RefObject } from 'react';
import { firstWindow, measureWall, sameWindow, wallWindow, windowedFrom, type WallWindow } from '../wallWindow';

/**
 * The part of a long wall to keep in the page, or null to keep all of it (a short wall, or no
 * layout to measure). It follows scrolling in any scroller and resizing, at most once a frame, and
 * changes only when another row comes into or leaves the window. A long wall is measured before
 * it is first drawn; until then it holds no more cards than a short one.
 */
export function useWallWindow(ref: RefObject<HTMLElement | null>, count: number): WallWindow | null {
  const [window_, setWindow] = useState<WallWindow | null>(() => (count > windowedFrom ? firstWindow(count) : null));
  const windowed = count > windowedFrom;

  useLayoutEffect(() => {
    const wall = ref.current;
    if (!windowed || !wall) {
      setWindow(null);
      return;
    }
    let frame = 0;
    const update = () => {
      frame = 0;
      const geometry = measureWall(wall, window.innerHeight);
      const next = geometry === null ? null : wallWindow(count, geometry);
      setWindow((current) => (sameWindow(current, next) ? current : next));
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(update);
    };
    update();
    document.addEventListener('scroll', schedule, { capture: true, passive: true });
    window.addEventListener('resize', schedule);
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(schedule);
    resized?.observe(wall);
    return () => {
      if (frame !== 0) cancelAnimationFrame(frame);
      document.removeEventListener('scroll', schedule, { capture: true });
      window.removeEventListener('resize', schedule);
      resized?.disconnect();
    };
  }, [ref, count, windowed]);

  return windowed ? window_ : null;
}
