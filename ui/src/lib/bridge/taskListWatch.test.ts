import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeEvents } from '@/test/fakes';
import { stopTaskListWatch, watchTaskListNative } from './commands';
import { setEventSource } from './events';
import { setTransport, type Transport } from './invoke';

afterEach(() => {
  setTransport(null);
  setEventSource(null);
});

const args = { gatewayUrl: 'http://gateway', accessToken: 'token', watchId: '7', delayMs: 5000, intervalMs: 5000 };

describe("the host's watch of the task list", () => {
  it("starts the watch, hands on the changes of that watch in order and settles with its end, not another's", async () => {
    const events = fakeEvents();
    const transport = vi.fn<Transport>(async () => null);
    setTransport(transport);
    const changes: unknown[] = [];
    let settled: unknown = 'pending';
    const watching = watchTaskListNative(args, (change) => changes.push(change)).then((end) => (settled = end));
    await vi.waitFor(() => expect(transport).toHaveBeenCalledWith('watch_task_list_native', args));
    events.emit('task-list-watch', { watchId: '7', outcome: 'changed', version: 1 });
    events.emit('task-list-watch', { watchId: '6', outcome: 'changed', version: 9 });
    events.emit('task-list-watch', { watchId: '6', outcome: 'stopped' });
    events.emit('task-list-watch', { watchId: '7', outcome: 'changed', version: 2 });
    await Promise.resolve();
    expect(settled).toBe('pending');
    events.emit('task-list-watch', { watchId: '7', outcome: 'stale' });
    events.emit('task-list-watch', { watchId: '7', outcome: 'changed', version: 3 });
    await watching;
    expect(settled).toEqual({ watchId: '7', outcome: 'stale' });
    expect(changes).toEqual([
      { watchId: '7', outcome: 'changed', version: 1 },
      { watchId: '7', outcome: 'changed', version: 2 },
    ]);
  });

  it('fails as the call fails, and hears nothing after', async () => {
    const events = fakeEvents();
    setTransport(async () => {
      throw 'command watch_task_list_native not found';
    });
    await expect(watchTaskListNative(args, () => {})).rejects.toBe('command watch_task_list_native not found');
    expect(() => events.emit('task-list-watch', { watchId: '7', outcome: 'stale' })).not.toThrow();
  });

  it('stops a watch by its id', async () => {
    const transport = vi.fn<Transport>(async () => null);
    setTransport(transport);
    await stopTaskListWatch('7');
    expect(transport).toHaveBeenCalledWith('stop_task_list_watch', { watchId: '7' });
  });
});
