import type { TaskRecord } from '@/lib/gateway';
import { changedAlike, hasTaskResult } from '@/shared';

const sameResultId = (before: TaskRecord, after: TaskRecord) => before.id === after.id && hasTaskResult(before) === hasTaskResult(after);

export const resultIdsOf = (tasks: readonly TaskRecord[]): string[] => tasks.filter(hasTaskResult).map((task) => task.id);

/**
 * The ids of the tasks with a result, list after list. A list whose few changed tasks each keep
 * their id and whether they have a result gives back the same array, without a look at the others,
 * so what is worked out from the ids (the viewed results, their pruning) is not worked out again.
 */
export class ResultIdsCache {
  #last: { tasks: readonly TaskRecord[]; ids: string[] } | null = null;

  of(tasks: readonly TaskRecord[]): string[] {
    const last = this.#last;
    if (last?.tasks === tasks) return last.ids;
    const ids = last !== null && changedAlike(last.tasks, tasks, sameResultId) ? last.ids : resultIdsOf(tasks);
    this.#last = { tasks, ids };
    return ids;
  }
}
