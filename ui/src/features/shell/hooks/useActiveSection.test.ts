import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useActiveSection } from './useActiveSection';

const tracker = vi.hoisted(() => ({ report: null as ((key: string) => void) | null, stops: 0 }));

vi.mock('../scrollTracker', () => ({
  startScrollTracker: ({ onActive }: { onActive: (key: string) => void }) => {
    tracker.report = onActive;
    return () => {
      tracker.stops += 1;
    };
  },
}));

describe('useActiveSection', () => {
  // A frame measured just before the route changed can report after it: the highlight must not
  // survive on a page that is not the workbench.
  it('a late report of the scroll tracker highlights nothing off the workbench', () => {
    const canvas = document.createElement('section');
    const { result, rerender } = renderHook(({ path }) => useActiveSection(path, null, canvas), {
      initialProps: { path: '/workbench' },
    });
    act(() => tracker.report?.('image'));
    expect(result.current).toBe('image');

    const report = tracker.report;
    rerender({ path: '/workflows/text-to-image' });
    expect(tracker.stops).toBe(1);
    act(() => report?.('image'));
    expect(result.current).toBeNull();

    rerender({ path: '/workbench' });
    act(() => tracker.report?.('video'));
    expect(result.current).toBe('video');
  });
});
