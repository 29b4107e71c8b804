import { hashKey, queryOptions } from '@tanstack/react-query';
import { listTasks } from '@/lib/gateway';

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
