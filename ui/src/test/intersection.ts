import { act } from '@testing-library/react';
import { vi } from 'vitest';

/**
 * Stands in for the web view's intersection observer: nothing comes near the screen until the
 * test says so. Restored by `vi.unstubAllGlobals()`.
 */
export function fakeIntersectionObserver() {
  const watched = new Map<Element, IntersectionObserverCallback>();
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      readonly callback: IntersectionObserverCallback;
      constructor(callback: IntersectionObserverCallback) {
        this.callback = callback;
      }
      observe(element: Element) {
        watched.set(element, this.callback);
      }
      unobserve(element: Element) {
        watched.delete(element);
      }
      disconnect() {
        watched.clear();
      }
    },
  );
  return {
    watching: (element: Element) => watched.has(element),
    /** The task ids of the cards watched now. */
    ids: () => [...watched.keys()].map((element) => (element as HTMLElement).dataset.taskId),
    comeNear(element: Element) {
      const callback = watched.get(element);
      if (!callback) throw new Error('the element is not watched');
      // On the screen, wherever jsdom (which lays nothing out) puts the element.
      const boundingClientRect = DOMRect.fromRect({ x: 0, y: 0, width: 1, height: 1 });
      act(() => callback([{ target: element, isIntersecting: true, boundingClientRect } as IntersectionObserverEntry], {} as IntersectionObserver));
    },
    goAway(element: Element) {
      const callback = watched.get(element);
      if (!callback) throw new Error('the element is not watched');
      act(() => callback([{ target: element, isIntersecting: false } as IntersectionObserverEntry], {} as IntersectionObserver));
    },
  };
}
