import { hashKey, queryOptions, type QueryClient } from '@tanstack/react-query';
import { listTasks, type TaskRecord } from '@/lib/gateway';

export const taskListIntervalMs = 5000;

export const taskKeys = {
  all: ['tasks'] as const,
};

/** The list's query hash, for cache listeners that pick its events out of all the others. */
export const taskListHash = hashKey(taskKeys.all);

/**
 * The signed-in user's task list, shared by the sidebar badges and the results gallery. The
 * signed-in shell polls it every `taskListIntervalMs` (useTaskListPolling).
 */
export const tasksQuery = () =>
  queryOptions({
    queryKey: taskKeys.all,
    queryFn: listTasks,
    // The list comes back as the same array when nothing changed and otherwise reuses every
    // record that stayed, so a deep comparison would only spend the page's time on thousands of tasks.
    structuralSharing: false,
  });

/**
 * Calls `onList` with every task list loaded into the cache from now on, as it lands and before
 * anything renders. A poll that found nothing changed loads the very list it loaded before, which
 * tells the listener nothing new.
 */
export function onTaskList(client: QueryClient, onList: (tasks: TaskRecord[]) => void): () => void {
  let last: unknown = undefined;
  return client.getQueryCache().subscribe((event) => {
    if (event.type !== 'updated' || event.action.type !== 'success' || event.query.queryHash !== taskListHash) return;
    const tasks: unknown = event.query.state.data;
    if (tasks === last) return;
    last = tasks;
    if (Array.isArray(tasks)) onList(tasks as TaskRecord[]);
  });
}
