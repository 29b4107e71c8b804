import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeIntersectionObserver } from '@/test/intersection';
import { ViewportWatcher } from '../viewportWatcher';
import { useCardPreview } from './useCardPreview';
import { ViewportWatcherContext } from './useNearViewport';

afterEach(() => {
  vi.unstubAllGlobals();
});

function renderCard(priority: boolean) {
  const observer = fakeIntersectionObserver();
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
