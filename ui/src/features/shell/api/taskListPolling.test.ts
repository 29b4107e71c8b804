import { QueryClient, QueryObserver, focusManager, onlineManager } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TaskListWatchResult, TaskListWatchTiming, TaskRecord } from '@/lib/gateway';
import { startTaskListPolling } from './taskListPolling';
import { taskKeys, tasksQuery } from './tasks';

const task = (id: string, status = 'succeeded') => ({ id, status }) as unknown as TaskRecord;
const interval = 5000;
const first = [task('a'), task('b')];

let client: QueryClient;
let list: ReturnType<typeof vi.fn<() => Promise<TaskRecord[]>>>;
let stop: () => void;
// How often those who show the list heard of it since the polling started.
let heard: number;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  list = vi.fn(() => Promise.resolve(first));
});
afterEach(() => {
  stop();
  client.clear();
  focusManager.setFocused(undefined);
  onlineManager.setOnline(true);
  vi.useRealTimers();
});

describe('task list polling', () => {
  let queryFn: ReturnType<typeof vi.fn<() => Promise<TaskRecord[]>>>;
  const state = () => {
    const held = client.getQueryState(taskKeys.all);
    if (!held) throw new Error('no task list in the cache');
    return held;
  };

  async function start(initial: 'loaded' | 'failed' = 'loaded') {
    // The app's own retry: once, a second later.
    client = new QueryClient({ defaultOptions: { queries: { retry: 1, retryDelay: 1000, staleTime: Infinity } } });
    queryFn = vi.fn(() => (initial === 'loaded' ? Promise.resolve(first) : Promise.reject(new Error('down'))));
    const observer = new QueryObserver(client, { ...tasksQuery(), queryFn });
    heard = 0;
    observer.subscribe(() => (heard += 1));
    await vi.advanceTimersByTimeAsync(initial === 'loaded' ? 0 : 1000);
    heard = 0;
    queryFn.mockClear();
    stop = startTaskListPolling(client, { list, intervalMs: interval });
  }


  it('reads the list each interval and leaves the cache untouched while it stays the same', async () => {
    await start();
    const { dataUpdatedAt } = state();
    await vi.advanceTimersByTimeAsync(interval * 3);
    expect(list).toHaveBeenCalledTimes(3);
    expect(client.getQueryData(taskKeys.all)).toBe(first);
    expect(state().dataUpdatedAt).toBe(dataUpdatedAt);
    expect(heard).toBe(0);
    expect(queryFn).not.toHaveBeenCalled();
  });

  it('puts a changed list in the cache, and those who show it hear of it once', async () => {
    await start();
    const next = [task('c', 'running'), ...first];
    list.mockResolvedValueOnce(next);
    await vi.advanceTimersByTimeAsync(interval);
    expect(client.getQueryData(taskKeys.all)).toBe(next);
    expect(heard).toBe(1);
  });

  it.each([
    ['the window is hidden', () => focusManager.setFocused(false)],
    ['the machine is offline', () => onlineManager.setOnline(false)],
  ])('asks nothing while %s', async (_case, arrange) => {
    await start();
    arrange();
    await vi.advanceTimersByTimeAsync(interval * 2);
    expect(list).not.toHaveBeenCalled();
    expect(queryFn).not.toHaveBeenCalled();
  });

  it('waits while the query fetches, and an interval after a list read by other means', async () => {
    await start();
    let answer!: (tasks: TaskRecord[]) => void;
    queryFn.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await vi.advanceTimersByTimeAsync(interval - 10);
    void client.refetchQueries({ queryKey: taskKeys.all });
    await vi.advanceTimersByTimeAsync(10);
    expect(list).not.toHaveBeenCalled();
    answer(first);
    await vi.advanceTimersByTimeAsync(interval);
    expect(list).toHaveBeenCalledTimes(1);
    // Read by a refetch two seconds before the next poll: the poll comes an interval after that read.
    await vi.advanceTimersByTimeAsync(interval - 2000);
    await client.refetchQueries({ queryKey: taskKeys.all });
    await vi.advanceTimersByTimeAsync(2000);
    expect(list).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(interval);
    expect(list).toHaveBeenCalledTimes(2);
  });

  it('tries a failed poll once more, as the query would, then shows the failure and keeps the list', async () => {
    await start();
    const refused = new Error('refused');
    list.mockRejectedValueOnce(refused).mockRejectedValueOnce(refused);
    await vi.advanceTimersByTimeAsync(interval);
    expect(list).toHaveBeenCalledTimes(1);
    expect(state().status).toBe('success');
    await vi.advanceTimersByTimeAsync(1000);
    expect(list).toHaveBeenCalledTimes(2);
    expect(state()).toMatchObject({ status: 'error', error: refused, fetchStatus: 'idle' });
    expect(client.getQueryData(taskKeys.all)).toBe(first);
    expect(heard).toBe(1);
    expect(queryFn).not.toHaveBeenCalled();
    // Until a read succeeds again, each poll is the query's own fetch, which clears the failure.
    await vi.advanceTimersByTimeAsync(interval);
    expect(queryFn).toHaveBeenCalledTimes(1);
    expect(list).toHaveBeenCalledTimes(2);
    expect(state()).toMatchObject({ status: 'success', error: null });
  });

  it('shows nothing of a failed poll whose retry reads the list', async () => {
    await start();
    const next = [task('c', 'running'), ...first];
    list.mockRejectedValueOnce(new Error('refused')).mockResolvedValueOnce(next);
    await vi.advanceTimersByTimeAsync(interval + 1000);
    expect(client.getQueryData(taskKeys.all)).toBe(next);
    expect(state()).toMatchObject({ status: 'success', error: null, errorUpdateCount: 0 });
  });

  it("polls a list whose first load failed through the query's own fetch", async () => {
    await start('failed');
    queryFn.mockResolvedValueOnce(first);
    await vi.advanceTimersByTimeAsync(interval);
    expect(list).not.toHaveBeenCalled();
    expect(queryFn).toHaveBeenCalledTimes(1);
    expect(client.getQueryData(taskKeys.all)).toBe(first);
  });

  it('stops: no more polls, and an answer still on its way changes nothing', async () => {
    await start();
    let answer!: (tasks: TaskRecord[]) => void;
    list.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    await vi.advanceTimersByTimeAsync(interval);
    stop();
    answer([task('late')]);
    await vi.advanceTimersByTimeAsync(interval * 2);
    expect(list).toHaveBeenCalledTimes(1);
    expect(client.getQueryData(taskKeys.all)).toBe(first);
  });

  it('stops a retry that is still waiting, and shows no failure', async () => {
    await start();
    list.mockRejectedValueOnce(new Error('refused'));
    await vi.advanceTimersByTimeAsync(interval);
    stop();
    await vi.advanceTimersByTimeAsync(interval);
    expect(list).toHaveBeenCalledTimes(1);
    expect(state().status).toBe('success');
  });
});

/** A host's watch, answered by the test: each start hands on what the test says changed, and waits until the test ends it or the polling stops it. */
function scriptedWatch() {
  const started: TaskListWatchTiming[] = [];
  let settle: ((result: TaskListWatchResult) => void) | null = null;
  let fail: ((error: Error) => void) | null = null;
  let onList: ((list: TaskRecord[]) => void) | null = null;
  const watch = {
    start: vi.fn((timing: TaskListWatchTiming, changed: (list: TaskRecord[]) => void) => {
      started.push(timing);
      onList = changed;
      return new Promise<TaskListWatchResult>((resolve, reject) => {
        settle = resolve;
        fail = reject;
      });
    }),
    // As the host does: the watch that waits answers that it was stopped.
    stop: vi.fn(() => settle?.('stopped')),
  };
  return {
    watch,
    started,
    change: (list: TaskRecord[]) => onList?.(list),
    answer: (result: TaskListWatchResult) => settle?.(result),
    refuse: () => fail?.(new Error('command watch_task_list_native not found')),
  };
}

describe('task list polling through a watch', () => {
  let host: ReturnType<typeof scriptedWatch>;

  async function start() {
    client = new QueryClient({ defaultOptions: { queries: { retry: 1, retryDelay: 1000, staleTime: Infinity } } });
    const observer = new QueryObserver(client, { ...tasksQuery(), queryFn: () => Promise.resolve(first) });
    observer.subscribe(() => (heard += 1));
    await vi.advanceTimersByTimeAsync(0);
    heard = 0;
    stop = startTaskListPolling(client, { list, watch: host.watch, intervalMs: interval });
    await vi.advanceTimersByTimeAsync(0);
  }

  beforeEach(() => {
    host = scriptedWatch();
  });

  it('hands the polls of a list as it was read to one watch, and the page reads nothing while it waits', async () => {
    await start();
    await vi.advanceTimersByTimeAsync(interval * 5);
    expect(host.started).toEqual([{ delayMs: interval, intervalMs: interval }]);
    expect(list).not.toHaveBeenCalled();
    expect(heard).toBe(0);
  });

  it('puts each list the watch brings in the cache while it goes on watching, and the next poll after its end an interval after the last list', async () => {
    await start();
    const next = [task('c', 'running'), ...first];
    const later = [task('c'), ...first];
    await vi.advanceTimersByTimeAsync(interval * 2);
    host.change(next);
    expect(client.getQueryData(taskKeys.all)).toBe(next);
    await vi.advanceTimersByTimeAsync(interval);
    host.change(later);
    host.change(later);
    await vi.advanceTimersByTimeAsync(0);
    expect(client.getQueryData(taskKeys.all)).toBe(later);
    expect(heard).toBe(2);
    // Its own lists are no reads by other means: the same watch goes on.
    expect(host.started).toHaveLength(1);
    expect(host.watch.stop).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2000);
    focusManager.setFocused(false);
    focusManager.setFocused(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.started).toHaveLength(2);
    expect(host.started[1]).toEqual({ delayMs: interval - 2000, intervalMs: interval });
    expect(list).not.toHaveBeenCalled();
  });

  it("takes a failed poll of the watch as the first try: the page's own read is the retry, then the failure shows", async () => {
    await start();
    const refused = new Error('refused');
    list.mockRejectedValueOnce(refused);
    host.answer('stale');
    await vi.advanceTimersByTimeAsync(999);
    expect(list).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(list).toHaveBeenCalledTimes(1);
    expect(client.getQueryState(taskKeys.all)).toMatchObject({ status: 'error', error: refused });
    expect(client.getQueryData(taskKeys.all)).toBe(first);
    // A list in error is polled by the query's own fetch, not watched, until a read succeeds.
    expect(host.started).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(interval);
    expect(client.getQueryState(taskKeys.all)?.status).toBe('success');
    expect(host.started).toHaveLength(2);
  });

  it('shows nothing when the retry after a failed poll of the watch reads the list', async () => {
    await start();
    const next = [task('c', 'running'), ...first];
    list.mockResolvedValueOnce(next);
    host.answer('stale');
    await vi.advanceTimersByTimeAsync(1000);
    expect(client.getQueryData(taskKeys.all)).toBe(next);
    expect(client.getQueryState(taskKeys.all)).toMatchObject({ status: 'success', errorUpdateCount: 0 });
    expect(host.started).toHaveLength(2);
  });

  it.each([
    ['the window is hidden', () => focusManager.setFocused(false), () => focusManager.setFocused(true)],
    ['the machine is offline', () => onlineManager.setOnline(false), () => onlineManager.setOnline(true)],
  ])('stops the watch while %s and watches again after, an interval after the last read', async (_case, leave, come) => {
    await start();
    await vi.advanceTimersByTimeAsync(1000);
    leave();
    expect(host.watch.stop).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(interval * 2);
    expect(host.started).toHaveLength(1);
    expect(list).not.toHaveBeenCalled();
    come();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.started).toHaveLength(2);
    expect(host.started[1]?.delayMs).toBe(0);
  });

  it('starts the watch again when the list is read by other means, its first poll an interval after that read', async () => {
    await start();
    await vi.advanceTimersByTimeAsync(3000);
    await client.refetchQueries({ queryKey: taskKeys.all });
    await vi.advanceTimersByTimeAsync(0);
    expect(host.watch.stop).toHaveBeenCalled();
    expect(host.started.at(-1)).toEqual({ delayMs: interval, intervalMs: interval });
    expect(list).not.toHaveBeenCalled();
  });

  it('polls by the timer where the watch cannot start', async () => {
    await start();
    host.refuse();
    await vi.advanceTimersByTimeAsync(interval * 2);
    expect(list).toHaveBeenCalledTimes(2);
    expect(host.started).toHaveLength(1);
  });

  it('stops the watch when the polling stops, and a list it brings after changes nothing', async () => {
    await start();
    stop();
    expect(host.watch.stop).toHaveBeenCalledTimes(1);
    host.change([task('late')]);
    await vi.advanceTimersByTimeAsync(interval * 2);
    expect(client.getQueryData(taskKeys.all)).toBe(first);
    expect(host.started).toHaveLength(1);
  });
});
