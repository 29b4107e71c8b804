import { describe, expect, it, vi } from 'vitest';
import { fakeEvents } from '@/test/fakes';
import { cancelUpload } from './commands';
import { listen } from './events';
import { onFilesDropped, onUpdateDownload, onUploadProgress } from './hostEvents';
import { setTransport, type Transport } from './invoke';

describe('listening to host events', () => {
  it('does nothing outside the host, and stopping is harmless', () => {
    const handler = vi.fn();
    const unlisten = listen('files-dropped', handler);
    unlisten();
    unlisten();
    expect(handler).not.toHaveBeenCalled();
  });

  it('subscribes through the host bridge and stops through the function it returns', () => {
    const hostUnlisten = vi.fn();
    let deliver: (payload: unknown) => void = () => {};
    window.__VANTOREL__ = {
      invoke: async () => null,
      listen: vi.fn((_name: string, handler: (payload: unknown) => void) => {
        deliver = handler;
        return hostUnlisten;
      }),
    };
    const handler = vi.fn();
    const unlisten = listen<{ n: number }>('upload-progress', handler);
    expect(window.__VANTOREL__.listen).toHaveBeenCalledWith('upload-progress', expect.any(Function));
    deliver({ n: 1 });
    unlisten();
    unlisten();
    deliver({ n: 2 });
    expect(handler.mock.calls).toEqual([[{ n: 1 }]]);
    expect(hostUnlisten).toHaveBeenCalledTimes(1);
  });

  it('copes with a host that offers commands but no events', () => {
    window.__VANTOREL__ = { invoke: async () => null };
    expect(() => listen('files-dropped', () => {})()).not.toThrow();
  });

  it('delivers each event only to listeners of its name, until they stop', () => {
    const events = fakeEvents();
    const dropped = vi.fn();
    const progress = vi.fn();
    const stopDropped = listen('files-dropped', dropped);
    listen('upload-progress', progress);
    events.emit('files-dropped', 1);
    stopDropped();
    events.emit('files-dropped', 2);
    expect(dropped.mock.calls).toEqual([[1]]);
    expect(progress).not.toHaveBeenCalled();
    expect(events.listenerCount('files-dropped')).toBe(0);
  });
});

describe('typed host events', () => {
  it.each<[string, unknown, unknown]>([
    ['a drop', { paths: ['/home/a/图.png', '/b.mp4'], x: 120.5, y: 40 }, { paths: ['/home/a/图.png', '/b.mp4'], x: 120.5, y: 40 }],
    ['a drop without any usable path', { paths: [3, null], x: 0, y: 0 }, { paths: [], x: 0, y: 0 }],
    ['a drop without a point', { paths: ['/a'] }, undefined],
    ['a drop whose paths are not a list', { paths: '/a', x: 1, y: 1 }, undefined],
    ['no payload', null, undefined],
  ])('files-dropped: %s', (_case, payload, expected) => {
    const events = fakeEvents();
    const handler = vi.fn();
    onFilesDropped(handler);
    events.emit('files-dropped', payload);
    expect(handler.mock.calls[0]?.[0]).toEqual(expected);
    expect(handler).toHaveBeenCalledTimes(expected === undefined ? 0 : 1);
  });

  it.each<[string, unknown, unknown]>([
    ['progress', { uploadId: 'u1', sentBytes: 1024, totalBytes: 2147483648 }, { uploadId: 'u1', sentBytes: 1024, totalBytes: 2147483648 }],
    ['a missing id', { sentBytes: 1, totalBytes: 2 }, undefined],
    ['counts that are not numbers', { uploadId: 'u1', sentBytes: '1', totalBytes: 2 }, undefined],
    ['a count that is not finite', { uploadId: 'u1', sentBytes: 1, totalBytes: Infinity }, undefined],
  ])('upload-progress: %s', (_case, payload, expected) => {
    const events = fakeEvents();
    const handler = vi.fn();
    onUploadProgress(handler);
    events.emit('upload-progress', payload);
    expect(handler.mock.calls[0]?.[0]).toEqual(expected);
  });

  it.each<[string, unknown, unknown]>([
    ['a start with its length', { event: 'Started', contentLength: 5242880 }, { event: 'Started', contentLength: 5242880 }],
    ['a start without a length', { event: 'Started' }, { event: 'Started' }],
    ['a start whose length is null', { event: 'Started', contentLength: null }, { event: 'Started' }],
    ['a chunk', { event: 'Progress', chunkLength: 16384 }, { event: 'Progress', chunkLength: 16384 }],
    ['the end', { event: 'Finished' }, { event: 'Finished' }],
    ['a start whose length is text', { event: 'Started', contentLength: '12' }, undefined],
    ['a chunk without a length', { event: 'Progress' }, undefined],
    ['an unknown step', { event: 'Paused' }, undefined],
    ['a bare step name', 'Finished', undefined],
  ])('update-download: %s', (_case, payload, expected) => {
    const events = fakeEvents();
    const handler = vi.fn();
    onUpdateDownload(handler);
    events.emit('update-download', payload);
    expect(handler.mock.calls[0]?.[0]).toEqual(expected);
    expect(handler).toHaveBeenCalledTimes(expected === undefined ? 0 : 1);
  });
});

describe('cancelling an upload', () => {
  it('names the transfer to the host, which answers the upload with its cancellation text', async () => {
    const transport = vi.fn<Transport>(async () => null);
    setTransport(transport);
    await cancelUpload('u-7');
    expect(transport).toHaveBeenCalledWith('cancel_upload', { uploadId: 'u-7' });
  });
});
