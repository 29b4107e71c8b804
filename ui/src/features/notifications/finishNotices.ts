// Which changes of the polled task list deserve a desktop notification, and what it says. A
// watch belongs to one signed-in user: its first list only sets the baseline, so results that
// were already there when the client started, or when this user signed in, stay quiet.

import type { TaskRecord, WorkflowSummary } from '@/lib/gateway';
import { changedPositions, isFinishedTask, shortenText, taskPresentation } from '@/shared';
import { activityLogRoute, resultLightboxRoute, resultsRoute } from './routes';

export interface FinishWatch {
  /** False until the first list has been seen. */
  readonly primed: boolean;
  /** Every task ever seen finished, notified or not; none of them is announced again. */
  readonly settled: ReadonlySet<string>;
  /** The list last looked at: a task object it holds has been looked at already. */
  readonly seen: readonly TaskRecord[] | null;
}

export const newFinishWatch = (): FinishWatch => ({ primed: false, settled: new Set(), seen: null });

const announced: ReadonlySet<string> = new Set(['succeeded', 'failed']);

/**
 * The tasks of this list that have newly succeeded or failed. A task that first appears already
 * finished, after the baseline, finished while the user was away and counts too; a cancelled one
 * is settled without a word.
 */
export function observeTaskList(watch: FinishWatch, tasks: readonly TaskRecord[]): { watch: FinishWatch; finished: TaskRecord[] } {
  // Copied only once something new has settled: a list of thousands mostly brings nothing new.
  let settled: Set<string> | null = null;
  const finished: TaskRecord[] = [];
  const look = (task: TaskRecord) => {
    if (!isFinishedTask(task) || (settled ?? watch.settled).has(task.id)) return;
    settled ??= new Set(watch.settled);
    settled.add(task.id);
    if (watch.primed && announced.has(task.status)) finished.push(task);
  };
  // A task object the last list held was looked at then, and an object never changes.
  const changed = watch.seen === null ? null : changedPositions(watch.seen, tasks);
  if (changed === null) for (const task of tasks) look(task);
  else
    for (const index of changed) {
      const task = tasks[index];
      if (task !== undefined) look(task);
    }
  return { watch: { primed: true, settled: settled ?? watch.settled, seen: tasks }, finished };
}

export interface FinishNotice {
  id: string;
  title: string;
  body: string;
}

// The kind of a notice travels in its id, so that an activation finds its page even after the
// document was reloaded.
const succeededPrefix = 'task-succeeded:';
const failedPrefix = 'task-failed:';
const groupSucceededPrefix = 'tasks-succeeded:';
const groupMixedPrefix = 'tasks-finished:';
const groupFailedPrefix = 'tasks-failed:';

const titleOf = (task: TaskRecord, summaries: ReadonlyMap<string, WorkflowSummary>) =>
  taskPresentation(task, summaries.get(task.workflow_key)).title;

/** One notice for everything that finished in one poll, or null when nothing did. */
export function finishNotice(finished: readonly TaskRecord[], workflows: readonly WorkflowSummary[]): FinishNotice | null {
  const [first] = finished;
  if (!first) return null;
  const summaries = new Map(workflows.map((summary) => [summary.workflow_key, summary]));
  if (finished.length === 1) {
    const { title, prompt } = taskPresentation(first, summaries.get(first.workflow_key));
    const succeeded = first.status === 'succeeded';
    return {
      id: `${succeeded ? succeededPrefix : failedPrefix}${first.id}`,
      title: `${title} · ${succeeded ? '已完成' : '生成失败'}`,
      body: shortenText(prompt),
    };
  }
  const failures = finished.filter((task) => task.status !== 'succeeded').length;
  const count = finished.length;
  const titles = shortenText([...new Set(finished.map((task) => titleOf(task, summaries)))].join('、'));
  if (failures === 0) return { id: `${groupSucceededPrefix}${first.id}`, title: `${count} 项创作已完成`, body: titles };
  if (failures === count) return { id: `${groupFailedPrefix}${first.id}`, title: `${count} 项创作生成失败`, body: titles };
  return {
    id: `${groupMixedPrefix}${first.id}`,
    title: `${count} 项创作已结束`,
    body: `${count - failures} 项已完成 · ${failures} 项生成失败`,
  };
}

/**
 * Where activating a notice leads: a result opens in the lightbox, failures lead to the activity
 * log, several results to the wall. Null for an id this client did not make.
 */
export function noticeTarget(id: string): string | null {
  const after = (prefix: string) => (id.startsWith(prefix) && id.length > prefix.length ? id.slice(prefix.length) : null);
  const taskId = after(succeededPrefix);
  if (taskId !== null) return resultLightboxRoute(taskId);
  if (after(failedPrefix) !== null || after(groupFailedPrefix) !== null) return activityLogRoute;
  if (after(groupSucceededPrefix) !== null || after(groupMixedPrefix) !== null) return resultsRoute;
  return null;
}
