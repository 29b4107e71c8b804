import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useTaskListPolling } from './useTaskListPolling';

const polling = vi.hoisted(() => ({ starts: 0, stops: 0 }));

vi.mock('../api/taskListPolling', () => ({
  startTaskListPolling: () => {
    polling.starts += 1;
    return () => {
      polling.stops += 1;
    };
  },
}));

const pageHide = (persisted: boolean) => window.dispatchEvent(Object.assign(new Event('pagehide'), { persisted }));

describe('useTaskListPolling', () => {
  // The host's watch outlives a document that goes away without unmounting: it is stopped there.
  it('stops the polling when the document is unloaded, not when it is only put aside, and once on unmount', () => {
    const client = new QueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    const { unmount } = renderHook(() => useTaskListPolling(), { wrapper });
    expect(polling).toEqual({ starts: 1, stops: 0 });
    pageHide(true);
    expect(polling.stops).toBe(0);
    pageHide(false);
    expect(polling.stops).toBe(1);
    unmount();
    pageHide(false);
    expect(polling.stops).toBe(2);
  });
});
