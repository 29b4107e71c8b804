import { focusManager, onlineManager, type Query, type QueryClient, type QueryKey } from '@tanstack/react-query';
import type { TaskListWatchResult, TaskListWatchTiming, TaskRecord } from '@/lib/gateway';
import { taskKeys, taskListHash, taskListIntervalMs } from './tasks';

/** The list watched where it is read: the polls in between reach the page only with news. */
export interface TaskListWatch {
  start: (timing: TaskListWatchTiming, onList: (list: TaskRecord[]) => void) => Promise<TaskListWatchResult>;
  stop: () => void;
}

/** What the polling needs besides the cache: the list's own read, its watch where there is one, and the clock it polls by. */
export interface TaskListPollingDeps {
  list: () => Promise<TaskRecord[]>;
  watch?: TaskListWatch | null;
  intervalMs?: number;
  now?: () => number;
}

const ignore = () => {};

type TaskListQuery = Query<TaskRecord[], Error, TaskRecord[], QueryKey>;

// The query's own retry rules, as its fetch applies them.
function retries(retry: unknown, failures: number, error: unknown): boolean {
  if (typeof retry === 'function') return Boolean(retry(failures, error));
  return retry === true || (typeof retry === 'number' && failures < retry);
}

function retryDelay(delay: unknown, failures: number, error: unknown): number {
  if (typeof delay === 'function') return Number(delay(failures, error));
  return typeof delay === 'number' ? delay : Math.min(1000 * 2 ** failures, 30_000);
}

/** The failure as the query's own fetch leaves it: the last data kept, the error shown. */
function showFailure(query: TaskListQuery, error: Error, at: number): void {
  const { state } = query;
  query.setState({
    error,
    errorUpdateCount: state.errorUpdateCount + 1,
    errorUpdatedAt: at,
    fetchFailureCount: state.fetchFailureCount + 1,
    fetchFailureReason: error,
    fetchStatus: 'idle',
    status: 'error',
    isInvalidated: true,
  });
}

/**
 * Polls the shared task list an interval after it was last read, while the window shows and the
 * machine is online, as the query's refetch interval would, but outside the query's fetch: the
 * list's reader answers an unchanged list with the very array the cache holds, and then nothing
 * in the cache changes and no one that shows the list hears of the poll. A changed list goes
 * into the cache as the query's data. A failed poll is tried again by the query's own retry
 * rules and, failing still, shows its failure on the query as its fetch would; until a read
 * succeeds again, and while the list has no good data, each poll is the query's own fetch.
 *
 * Where the list can be watched (the desktop host), the polls of a list with good data are the
 * watch's: the page loads the session for it once and hears nothing more until the list changed,
 * which goes into the cache as a poll's answer would while the watch goes on; until a poll failed
 * or was refused, which the page then reads itself (renewing its session and showing the failure
 * as above); or until the page stopped it. It is stopped while the window is hidden or the
 * machine offline, and started again, its next poll an interval after the list was last read,
 * whenever the query reads the list by other means.
 */
export function startTaskListPolling(client: QueryClient, deps: TaskListPollingDeps): () => void {
  const intervalMs = deps.intervalMs ?? taskListIntervalMs;
  const now = deps.now ?? Date.now;
  // When this polling last had an answer; the query's own reads count through its state.
  let answeredAt = -Infinity;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  // The watch out now, if any; a watch that failed to start leaves the polls to the timer.
  let watching: object | null = null;
  let watchFailed = false;
  const watch = deps.watch ?? null;

  const stopWatch = () => {
    if (watching === null) return;
    watching = null;
    watch?.stop();
  };

  const schedule = (delay: number) => {
    if (stopped) return;
    clearTimeout(timer);
    timer = setTimeout(tick, Math.max(0, delay));
  };
  const wait = (ms: number) => new Promise<void>((resolve) => (timer = setTimeout(resolve, ms)));

  const read = async (query: TaskListQuery, failures: number): Promise<TaskRecord[]> => {
    try {
      return await deps.list();
    } catch (error) {
      if (stopped || !retries(query.options.retry ?? 3, failures, error)) throw error;
      await wait(retryDelay(query.options.retryDelay, failures, error));
      if (stopped) throw error;
      return read(query, failures + 1);
    }
  };

  const answered = () => {
    answeredAt = now();
    tick();
  };

  // Set while a watch's list goes into the cache: that is no read by other means.
  let placing = false;

  const startWatch = (source: TaskListWatch, query: TaskListQuery, delayMs: number) => {
    const own = {};
    watching = own;
    const changed = (tasks: TaskRecord[]) => {
      if (watching !== own || stopped) return;
      answeredAt = now();
      if (tasks === client.getQueryData(taskKeys.all)) return;
      placing = true;
      try {
        client.setQueryData(taskKeys.all, tasks);
      } finally {
        placing = false;
      }
    };
    source.start({ delayMs: Math.max(0, delayMs), intervalMs }, changed).then(
      (result) => {
        if (watching !== own || stopped) return;
        watching = null;
        if (result === 'stopped') schedule(intervalMs);
        else void pollAfterFailure(query);
      },
      () => {
        if (watching !== own || stopped) return;
        watching = null;
        watchFailed = true;
        tick();
      },
    );
  };

  function tick() {
    if (stopped) return;
    const query = client.getQueryCache().find<TaskRecord[]>({ queryKey: taskKeys.all, exact: true });
    if (!query || query.state.fetchStatus !== 'idle' || !focusManager.isFocused() || !onlineManager.isOnline()) {
      schedule(intervalMs);
      return;
    }
    // A list read by other means since (a start or a deletion asked for it) puts the poll off.
    const due = Math.max(answeredAt, query.state.dataUpdatedAt, query.state.errorUpdatedAt) + intervalMs;
    if (watch !== null && !watchFailed && query.state.status === 'success') {
      clearTimeout(timer);
      startWatch(watch, query, due - now());
      return;
    }
    if (due > now()) {
      schedule(due - now());
      return;
    }
    poll(query);
  }

  // The watch's failed poll was the first try: the page's own read is its retry, a retry delay later.
  async function pollAfterFailure(query: TaskListQuery) {
    if (!retries(query.options.retry ?? 3, 0, undefined)) {
      poll(query);
      return;
    }
    await wait(retryDelay(query.options.retryDelay, 0, undefined));
    if (!stopped) poll(query, 1);
  }

  function poll(query: TaskListQuery, failures = 0) {
    if (query.state.status !== 'success') {
      client
        .refetchQueries({ queryKey: taskKeys.all, exact: true }, { cancelRefetch: false })
        .catch(ignore)
        .finally(answered);
      return;
    }
    read(query, failures)
      .then(
        (tasks) => {
          if (stopped || tasks === client.getQueryData(taskKeys.all)) return;
          client.setQueryData(taskKeys.all, tasks);
        },
        // Kept as thrown, as the query's own fetch keeps it.
        (error: Error) => {
          if (!stopped) showFailure(query, error, now());
        },
      )
      .finally(answered);
  }

  // A watch stands in for polls of the list as it was read: another read of it, or a window that
  // stops polling, ends it.
  const unsubscribe = watch === null ? [] : [
    client.getQueryCache().subscribe((event) => {
      if (watching === null || placing || event.type !== 'updated' || event.query.queryHash !== taskListHash) return;
      const { type } = event.action;
      if (type !== 'fetch' && type !== 'success' && type !== 'error') return;
      stopWatch();
      tick();
    }),
    focusManager.subscribe(() => conditionsChanged()),
    onlineManager.subscribe(() => conditionsChanged()),
  ];
  function conditionsChanged() {
    if (stopped || watchFailed) return;
    if (watching !== null && (!focusManager.isFocused() || !onlineManager.isOnline())) {
      stopWatch();
      schedule(intervalMs);
    } else if (watching === null && focusManager.isFocused() && onlineManager.isOnline()) {
      tick();
    }
  }

  // A watch starts at once, to poll an interval after the list was read; the timer first looks then.
  if (watch === null) schedule(intervalMs);
  else tick();
  return () => {
    stopped = true;
    clearTimeout(timer);
    stopWatch();
    for (const stop of unsubscribe) stop();
  };
}
