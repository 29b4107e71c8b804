import { focusManager, onlineManager, type QueryClient } from '@tanstack/react-query';
import type { TaskRecord } from '@/lib/gateway';
import { taskKeys, taskListIntervalMs } from './tasks';

/** What the polling needs besides the cache: the list's own read, and the clock it polls by. */
export interface TaskListPollingDeps {
  list: () => Promise<TaskRecord[]>;
  intervalMs?: number;
  now?: () => number;
}

const ignore = () => {};

/**
 * Polls the shared task list every interval while the window shows and the machine is online,
 * as a refetch interval would, but outside the query's fetch: the list's reader answers an
 * unchanged list with the very array the cache holds, and then nothing in the cache changes and
 * no one that shows the list hears of the poll. A changed list goes into the cache as the
 * query's data. A failed poll, or a poll of a list that has no good data yet, is left to the
 * query's own fetch, which retries and shows its failure as every read does.
 */
export function startTaskListPolling(client: QueryClient, deps: TaskListPollingDeps): () => void {
  const intervalMs = deps.intervalMs ?? taskListIntervalMs;
  const now = deps.now ?? Date.now;
  let askedAt = -Infinity;
  let stopped = false;

  const refetch = () => void client.refetchQueries({ queryKey: taskKeys.all, exact: true }, { cancelRefetch: false }).catch(ignore);

  const tick = () => {
    if (!focusManager.isFocused() || !onlineManager.isOnline()) return;
    const query = client.getQueryCache().find<TaskRecord[]>({ queryKey: taskKeys.all, exact: true });
    if (!query || query.state.fetchStatus !== 'idle') return;
    // A list read by other means within the interval (a start or a deletion asked for it) waits for the next.
    const lastRead = Math.max(askedAt, query.state.dataUpdatedAt, query.state.errorUpdatedAt);
    if (now() - lastRead < intervalMs / 2) return;
    askedAt = now();
    if (query.state.status !== 'success') {
      refetch();
      return;
    }
    deps.list().then(
      (tasks) => {
        if (stopped || tasks === client.getQueryData(taskKeys.all)) return;
        client.setQueryData(taskKeys.all, tasks);
      },
      () => {
        if (!stopped) refetch();
      },
    );
  };

  const timer = setInterval(tick, intervalMs);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
