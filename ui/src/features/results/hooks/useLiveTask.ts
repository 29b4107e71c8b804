import { useQueryClient } from '@tanstack/react-query';
import { createContext, useCallback, useContext, useEffect, useState, useSyncExternalStore } from 'react';
import { onTaskList, taskKeys } from '@/features/shell';
import type { TaskRecord } from '@/lib/gateway';
import { LiveTaskRecords } from '../liveTasks';

export const LiveTasksContext = createContext<LiveTaskRecords | null>(null);

/**
 * The page's live records, following the task list in the query cache as each update lands there,
 * before anything renders.
 */
export function useLiveTaskRecords(): LiveTaskRecords {
  const client = useQueryClient();
  const [records] = useState(() => {
    const created = new LiveTaskRecords();
    created.take(client.getQueryData<TaskRecord[]>(taskKeys.all) ?? []);
    return created;
  });
  useEffect(() => {
    // A list loaded between the first render and now is taken here.
    records.take(client.getQueryData<TaskRecord[]>(taskKeys.all) ?? []);
    return onTaskList(client, (tasks) => records.take(tasks));
  }, [client, records]);
  return records;
}

const noSubscription = () => () => {};

/** The latest record of the given task; the given one itself outside a page's live records. */
export const useLiveTask = <T extends TaskRecord | undefined>(task: T): T => useLiveRecord(useContext(LiveTasksContext), task);

export function useLiveRecord<T extends TaskRecord | undefined>(records: LiveTaskRecords | null, task: T): T {
  const id = task?.id;
  const subscribe = useCallback(
    (listener: () => void) => (records === null || id === undefined ? noSubscription() : records.subscribe(id, listener)),
    [records, id],
  );
  const live = useSyncExternalStore(subscribe, () => (records === null || id === undefined ? undefined : records.get(id)));
  return (live ?? task) as T;
}
