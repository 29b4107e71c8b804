import type { TaskRecord } from '@/lib/gateway';

const finishedStatuses: ReadonlySet<string> = new Set(['succeeded', 'failed', 'cancelled']);

/** Only these three statuses end a task; any other, named or not, is still in progress. */
export const isFinishedTask = (task: Pick<TaskRecord, 'status'>): boolean => finishedStatuses.has(task.status);

/** A result file or a result value counts; false, zero and empty text do not. */
export const hasTaskResult = (task: Pick<TaskRecord, 'result_asset' | 'result_payload'>): boolean =>
  Boolean(task.result_asset) || Boolean(task.result_payload);
