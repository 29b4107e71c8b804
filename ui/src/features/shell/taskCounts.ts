import type { TaskRecord } from '@/lib/gateway';
import { hasTaskResult, isFinishedTask } from '@/shared';

export interface TaskCounts {
  running: number;
  newResults: number;
}

/** One pass over the list: it runs after every poll that changed something, on thousands of tasks. */
export function taskCounts(tasks: readonly TaskRecord[], viewedIds: readonly string[]): TaskCounts {
  const viewed = viewedIds.length === 0 ? null : new Set(viewedIds);
  let running = 0;
  let newResults = 0;
  for (const task of tasks) {
    if (!isFinishedTask(task)) running += 1;
    if (hasTaskResult(task) && !viewed?.has(task.id)) newResults += 1;
  }
  return { running, newResults };
}
