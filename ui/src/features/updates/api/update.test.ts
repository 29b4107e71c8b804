import { describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '@/lib/bridge';
import { fakeEvents } from '@/test/fakes';
import { checkDesktopUpdate, type InstallProgress } from './update';

function insideHost(transport: Transport) {
  window.__VANTOREL__ = { invoke: async () => null };
  const spy = vi.fn(transport);
  setTransport(spy);
  return spy;
}

const offering = (version: string, download: Transport) =>
  insideHost(async (command, args) => {
    if (command === 'shell:check_update') return { version };
    if (command === 'shell:download_and_install') return download(command, args);
    if (command === 'shell:restart') return null;
    throw `unscripted command ${command}`;
  });

describe('checkDesktopUpdate', () => {
  it('offers nothing outside the desktop host and asks nothing', async () => {
    const transport = vi.fn<Transport>();
    setTransport(transport);
    await expect(checkDesktopUpdate()).resolves.toBeNull();
    expect(transport).not.toHaveBeenCalled();
  });

  it('gives the host fifteen seconds for the check', async () => {
    const transport = insideHost(async () => null);
    await checkDesktopUpdate();
    expect(transport.mock.calls).toEqual([['shell:check_update', { timeout: 15_000 }]]);
  });

  it.each<[string, () => unknown]>([
    ['no newer version', () => null],
    ['no entry for this platform', () => Promise.reject('None of the fallback platforms `["linux-x86_64"]` were found in the response `platforms` object')],
    ['no entry, in other capitals', () => Promise.reject(new Error('none of the FALLBACK PLATFORMS [..] WERE FOUND'))],
  ])('offers nothing on %s', async (_case, answer) => {
    insideHost(async () => answer());
    await expect(checkDesktopUpdate()).resolves.toBeNull();
  });

  it.each([
    'Could not fetch a valid release JSON from the remote',
    'invalid value for `pub_date`: premature end of input',
    'the fallback platforms are fine',
  ])('passes the failure "%s" on', async (text) => {
    insideHost(async () => Promise.reject(text));
    await expect(checkDesktopUpdate()).rejects.toBe(text);
  });

  it.each<[string, unknown]>([
    ['no version', {}],
    ['an empty version', { version: '' }],
    ['a version that is not text', { version: 140 }],
  ])('fails the check on an answer with %s', async (_case, answer) => {
    insideHost(async () => answer);
    await expect(checkDesktopUpdate()).rejects.toBe('the updater answered without an offered version');
  });
});

describe('installing a DesktopUpdate', () => {
  it('reports each step the host sends, in order, then restarts', async () => {
    const events = fakeEvents();
    const transport = offering('1.4.0', async () => {
      events.emit('update-download', { event: 'Started', contentLength: 300 });
      events.emit('update-download', { event: 'Progress', chunkLength: 100 });
      events.emit('update-download', { event: 'Progress', chunkLength: 'lots' });
      events.emit('update-download', { event: 'Progress', chunkLength: 200 });
      events.emit('update-download', { event: 'Finished' });
      return null;
    });
    const update = await checkDesktopUpdate();
    expect(update?.version).toBe('1.4.0');
    const progress: InstallProgress[] = [];
    await update?.install((step) => progress.push(step));

    expect(progress).toEqual([
      { phase: 'started', contentLength: 300 },
      { phase: 'progress', chunkLength: 100 },
      { phase: 'progress', chunkLength: 200 },
      { phase: 'finished' },
    ]);
    expect(transport.mock.calls).toEqual([
      ['shell:check_update', { timeout: 15_000 }],
      ['shell:download_and_install', { version: '1.4.0' }],
      ['shell:restart', {}],
    ]);
    expect(events.listenerCount('update-download')).toBe(0);
  });

  it('passes a failed installation on without restarting, and stops listening', async () => {
    const events = fakeEvents();
    const transport = offering('1.4.0', async () => {
      events.emit('update-download', { event: 'Started' });
      throw 'the signature does not match the package';
    });
    const update = await checkDesktopUpdate();
    const progress: InstallProgress[] = [];
    await expect(update?.install((step) => progress.push(step))).rejects.toBe('the signature does not match the package');

    expect(progress).toEqual([{ phase: 'started' }]);
    expect(transport.mock.calls.map(([command]) => command)).not.toContain('shell:restart');
    expect(events.listenerCount('update-download')).toBe(0);
    events.emit('update-download', { event: 'Finished' });
    expect(progress).toHaveLength(1);
  });
});
