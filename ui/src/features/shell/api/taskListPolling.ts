import { focusManager, onlineManager, type Query, type QueryClient, type QueryKey } from '@tanstack/react-query';
import type { TaskRecord } from '@/lib/gateway';
import { taskKeys, taskListIntervalMs } from './tasks';

/** What the polling needs besides the cache: the list's own read, and the clock it polls by. */
export interface TaskListPollingDeps {
  list: () => Promise<TaskRecord[]>;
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
 */
export function startTaskListPolling(client: QueryClient, deps: TaskListPollingDeps): () => void {
  const intervalMs = deps.intervalMs ?? taskListIntervalMs;
  const now = deps.now ?? Date.now;
  // When this polling last had an answer; the query's own reads count through its state.
  let answeredAt = -Infinity;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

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

  function tick() {
    const query = client.getQueryCache().find<TaskRecord[]>({ queryKey: taskKeys.all, exact: true });
    if (!query || query.state.fetchStatus !== 'idle' || !focusManager.isFocused() || !onlineManager.isOnline()) {
      schedule(intervalMs);
      return;
    }
    // A list read by other means since (a start or a deletion asked for it) puts the poll off.
    const due = Math.max(answeredAt, query.state.dataUpdatedAt, query.state.errorUpdatedAt) + intervalMs;
    if (due > now()) {
      schedule(due - now());
      return;
    }
    const answered = () => {
      answeredAt = now();
      schedule(intervalMs);
    };
    if (query.state.status !== 'success') {
      client
        .refetchQueries({ queryKey: taskKeys.all, exact: true }, { cancelRefetch: false })
        .catch(ignore)
        .finally(answered);
      return;
    }
    read(query, 0)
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

  schedule(intervalMs);
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
