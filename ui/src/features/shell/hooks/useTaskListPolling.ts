import { useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { canWatchTaskList, listTasks, stopWatchingTaskList, watchTaskList } from '@/lib/gateway';
import { startTaskListPolling } from '../api/taskListPolling';

/** Keeps the shared task list current while the signed-in shell shows. */
export function useTaskListPolling(): void {
  const client = useQueryClient();
  useEffect(() => {
    const watch = canWatchTaskList() ? { start: watchTaskList, stop: stopWatchingTaskList } : null;
    return startTaskListPolling(client, { list: listTasks, watch });
  }, [client]);
}
