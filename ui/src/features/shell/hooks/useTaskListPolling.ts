import { useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { canWatchTaskList, listTasks, stopWatchingTaskList, watchTaskList } from '@/lib/gateway';
import { startTaskListPolling } from '../api/taskListPolling';

/** Keeps the shared task list current while the signed-in shell shows. */
export function useTaskListPolling(): void {
  const client = useQueryClient();
  useEffect(() => {
    const watch = canWatchTaskList() ? { start: watchTaskList, stop: stopWatchingTaskList } : null;
    const stop = startTaskListPolling(client, { list: listTasks, watch });
    // A document being unloaded unmounts nothing, and the host would go on polling for a page
    // that can no longer hear it.
    const unloaded = (event: PageTransitionEvent) => {
      if (!event.persisted) stop();
    };
    window.addEventListener('pagehide', unloaded);
    return () => {
      window.removeEventListener('pagehide', unloaded);
      stop();
    };
  }, [client]);
}
