import type { TaskRecord } from '@/lib/gateway';
import { hasTaskResult, isFinishedTask } from '@/shared';

export interface TaskCounts {
  running: number;
  resultIds: string[];
  newResults: number;
}

export function taskCounts(tasks: readonly TaskRecord[], viewedIds: readonly string[]): TaskCounts {
  const viewed = new Set(viewedIds);
  const resultIds = tasks.filter(hasTaskResult).map((task) => task.id);
  return {
    running: tasks.filter((task) => !isFinishedTask(task)).length,
    resultIds,
    newResults: resultIds.filter((id) => !viewed.has(id)).length,
  };
}
