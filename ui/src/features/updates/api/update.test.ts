import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '@/lib/bridge';
import { checkDesktopUpdate } from './update';

afterEach(() => {
  setTransport(null);
  delete window.__VANTOREL__;
});

function insideHost(transport: Transport) {
  window.__VANTOREL__ = { invoke: async () => null };
  const spy = vi.fn(transport);
  setTransport(spy);
  return spy;
}

describe('checkDesktopUpdate', () => {
  it('offers nothing outside the desktop host and asks nothing', async () => {
    const transport = vi.fn<Transport>();
    setTransport(transport);
    await expect(checkDesktopUpdate()).resolves.toBeNull();
    expect(transport).not.toHaveBeenCalled();
  });

  it.each<[string, () => unknown, unknown]>([
    ['no newer version', () => null, null],
    ['no entry for this platform', () => Promise.reject('None of the fallback platforms `["linux-x86_64"]` were found in the response `platforms` object'), null],
  ])('offers nothing on %s', async (_case, answer, expected) => {
    insideHost(async () => answer());
    await expect(checkDesktopUpdate()).resolves.toBe(expected);
  });

  it('passes any other check failure on', async () => {
    insideHost(async () => Promise.reject('Could not fetch a valid release JSON from the remote'));
    await expect(checkDesktopUpdate()).rejects.toBe('Could not fetch a valid release JSON from the remote');
  });

  it('offers the version, and installing downloads then restarts', async () => {
    const transport = insideHost(async (command) => (command === 'shell:check_update' ? { version: '1.4.0' } : null));
    const update = await checkDesktopUpdate();
    expect(update?.version).toBe('1.4.0');
    await update?.install();
    expect(transport.mock.calls.map(([command]) => command)).toEqual(['shell:check_update', 'shell:download_and_install', 'shell:restart']);
  });
});
