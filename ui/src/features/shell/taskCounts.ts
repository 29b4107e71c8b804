import type { TaskRecord } from '@/lib/gateway';
import { changedPositions, hasTaskResult, isFinishedTask } from '@/shared';

export interface TaskCounts {
  running: number;
  newResults: number;
}

const isNewResult = (task: TaskRecord, viewed: ReadonlySet<string> | null): boolean => hasTaskResult(task) && !viewed?.has(task.id);

/** One pass over the list: it runs after every poll that changed something, on thousands of tasks. */
export function taskCounts(tasks: readonly TaskRecord[], viewedIds: readonly string[]): TaskCounts {
  const viewed = viewedIds.length === 0 ? null : new Set(viewedIds);
  let running = 0;
  let newResults = 0;
  for (const task of tasks) {
    if (!isFinishedTask(task)) running += 1;
    if (isNewResult(task, viewed)) newResults += 1;
  }
  return { running, newResults };
}

/** Whether two records of one task count alike: both running or not, both with a result or not. */
export const sameForCounts = (a: TaskRecord, b: TaskRecord): boolean =>
  a.id === b.id && isFinishedTask(a) === isFinishedTask(b) && hasTaskResult(a) === hasTaskResult(b);

const sameIds = (a: readonly string[], b: readonly string[]): boolean => a.length === b.length && a.every((id, index) => id === b[index]);

/**
 * The counts of one list after another. A list that differs from the last in a few task objects
 * is counted by those alone; counts equal to the last ones come back as the same object, so what
 * shows them need not render again.
 */
export class TaskCountsCache {
  #last: { tasks: readonly TaskRecord[]; viewedIds: readonly string[]; counts: TaskCounts } | null = null;

  of(tasks: readonly TaskRecord[], viewedIds: readonly string[]): TaskCounts {
    const last = this.#last;
    if (last !== null && last.tasks === tasks && last.viewedIds === viewedIds) return last.counts;
    const changed = last !== null && sameIds(last.viewedIds, viewedIds) ? changedPositions(last.tasks, tasks) : null;
    let counts: TaskCounts;
    if (last === null || changed === null) counts = taskCounts(tasks, viewedIds);
    else {
      const viewed = viewedIds.length === 0 ? null : new Set(viewedIds);
      let { running, newResults } = last.counts;
      for (const index of changed) {
        const before = last.tasks[index];
        const after = tasks[index];
        if (before === undefined || after === undefined) continue;
        running += Number(!isFinishedTask(after)) - Number(!isFinishedTask(before));
        newResults += Number(isNewResult(after, viewed)) - Number(isNewResult(before, viewed));
      }
      counts = { running, newResults };
    }
    if (last !== null && counts.running === last.counts.running && counts.newResults === last.counts.newResults) counts = last.counts;
    this.#last = { tasks, viewedIds, counts };
    return counts;
  }
}
