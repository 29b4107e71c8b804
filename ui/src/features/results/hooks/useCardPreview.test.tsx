import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ViewportWatcher } from '../viewportWatcher';
import { useCardPreview } from './useCardPreview';
import { ViewportWatcherContext } from './useNearViewport';

afterEach(() => {
  vi.unstubAllGlobals();
});

/** An intersection observer the test drives: `comeNear` tells the watcher the card is near. */
function fakeObserver() {
  const observed = new Map<Element, IntersectionObserverCallback>();
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      readonly callback: IntersectionObserverCallback;
      constructor(callback: IntersectionObserverCallback) {
        this.callback = callback;
      }
      observe(element: Element) {
        observed.set(element, this.callback);
      }
      unobserve(element: Element) {
        observed.delete(element);
      }
      disconnect() {
        observed.clear();
      }
    },
  );
  return {
    watching: (element: Element) => observed.has(element),
    comeNear(element: Element) {
      const callback = observed.get(element);
      if (!callback) throw new Error('the card is not watched');
      act(() => callback([{ target: element, isIntersecting: true } as IntersectionObserverEntry], {} as IntersectionObserver));
    },
  };
}

function renderCard(priority: boolean) {
  const observer = fakeObserver();
  const watcher = new ViewportWatcher();
  const card = document.createElement('div');
  const wrapper = ({ children }: { children: ReactNode }) => <ViewportWatcherContext value={watcher}>{children}</ViewportWatcherContext>;
  const view = renderHook(() => useCardPreview({ current: card }, true, priority), { wrapper });
  return { ...view, observer, card, shows: () => view.result.current.shows };
}

describe('a card preview let go by the budget', () => {
  it.each([
    ['one of the first cards, shown at once', true],
    ['a card shown once it came near', false],
  ])('%s waits to come near again, then shows it anew', (_case, priority) => {
    const { result, observer, card, shows } = renderCard(priority);
    if (!priority) {
      expect(shows()).toBe(false);
      observer.comeNear(card);
    }
    expect(shows()).toBe(true);
    // Shown, it is kept without watching the card.
    expect(observer.watching(card)).toBe(false);

    act(() => result.current.letGo());
    expect(shows()).toBe(false);
    expect(observer.watching(card)).toBe(true);
    observer.comeNear(card);
    expect(shows()).toBe(true);
    expect(observer.watching(card)).toBe(false);
  });
});
