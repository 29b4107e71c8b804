import { queryOptions } from '@tanstack/react-query';
import { listTasks } from '@/lib/gateway';

export const taskListIntervalMs = 5000;

export const taskKeys = {
  all: ['tasks'] as const,
};

/** The signed-in user's task list, shared by the sidebar badges and the results gallery. */
export const tasksQuery = () =>
  queryOptions({
    queryKey: taskKeys.all,
    queryFn: listTasks,
    refetchInterval: taskListIntervalMs,
  });
