import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeEvents } from '@/test/fakes';
import { setEventSource } from './events';
import { setTransport, type Transport } from './invoke';
import { onNotificationActivated, showNotification } from './notifications';

afterEach(() => {
  setTransport(null);
  setEventSource(null);
});

describe('desktop notifications', () => {
  it('sends the id, title and body only', async () => {
    const transport = vi.fn<Transport>(async () => null);
    setTransport(transport);
    const notice = { id: 'task-succeeded:t1', title: '灵感生图 · 已完成', body: '霓虹街区' };
    await expect(showNotification({ ...notice, extra: 1 } as typeof notice)).resolves.toBeNull();
    expect(transport).toHaveBeenCalledWith('show_notification', notice);
  });

  it.each<[string, unknown, unknown]>([
    ['an activation', { id: 'task-failed:t2' }, { id: 'task-failed:t2' }],
    ['an empty id', { id: '' }, undefined],
    ['an id that is not text', { id: 7 }, undefined],
    ['no payload', null, undefined],
  ])('notification-activated: %s', (_case, payload, expected) => {
    const events = fakeEvents();
    const handler = vi.fn();
    const stop = onNotificationActivated(handler);
    events.emit('notification-activated', payload);
    stop();
    events.emit('notification-activated', payload);
    expect(handler.mock.calls).toEqual(expected === undefined ? [] : [[expected]]);
  });
});
