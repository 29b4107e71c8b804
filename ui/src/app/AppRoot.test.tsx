import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '@/lib/bridge';
import { AppRoot } from './AppRoot';
import { createQueryClient } from './queryClient';

function renderRoot(transport: Transport) {
  setTransport(transport);
  const client = createQueryClient();
  render(<AppRoot queryClient={client} />);
  return client;
}

describe('document title from the client version', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.title = 'Vantorel';
  });
  afterEach(() => {
    setTransport(null);
    vi.useRealTimers();
  });

  it('appends the version the host reports', async () => {
    const transport = vi.fn<Transport>(async (command) => (command === 'get_client_version' ? '1.3.2' : null));
    renderRoot(transport);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(document.title).toBe('Vantorel 1.3.2');
    expect(transport).toHaveBeenCalledWith('get_client_version', {});
  });

  it('stays exactly "Vantorel" when the version cannot be read, after its one retry', async () => {
    const transport = vi.fn<Transport>(async (command) => {
      if (command === 'get_client_version') throw 'not available yet';
      return null;
    });
    renderRoot(transport);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(document.title).toBe('Vantorel');
    expect(transport.mock.calls.filter(([command]) => command === 'get_client_version')).toHaveLength(2);
  });
});
