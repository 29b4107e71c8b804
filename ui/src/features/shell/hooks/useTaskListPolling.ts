import { useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { listTasks } from '@/lib/gateway';
import { startTaskListPolling } from '../api/taskListPolling';

/** Keeps the shared task list current while the signed-in shell shows. */
export function useTaskListPolling(): void {
  const client = useQueryClient();
  useEffect(() => startTaskListPolling(client, { list: listTasks }), [client]);
}
