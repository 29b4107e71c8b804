import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useEffect, useEffectEvent } from 'react';
import { useNavigate } from 'react-router';
import { onTaskList, taskKeys, taskListIntervalMs } from '@/features/shell';
import { onNotificationActivated, showNotification } from '@/lib/bridge';
import type { TaskRecord, WorkflowSummary } from '@/lib/gateway';
import { isFinishedTask } from '@/shared';
import { finishNotice, newFinishWatch, noticeTarget, observeTaskList } from '../finishNotices';

export interface FinishNotificationsOptions {
  /** The signed-in user, or null while nobody is signed in. */
  userId: string | null;
  /** The gateway's list, which names the tasks' workflows. */
  workflows: readonly WorkflowSummary[];
}

// A desktop without a notification service still answers; anything else is of no consequence
// to the page either.
const ignore = () => {};

/** Someone is looking at the window: the page itself shows what finished. */
const isAttended = () => document.hasFocus() && document.visibilityState === 'visible';

/**
 * The shared poll rests while the document is hidden, so a minimised window would never learn
 * that its tasks finished. While hidden and something still runs, the list is re-read at the
 * poll's own pace; the shell's poll takes over again once the window shows.
 */
function useHiddenTaskPoll(client: QueryClient, userId: string | null) {
  useEffect(() => {
    if (userId === null) return;
    let timer: ReturnType<typeof setInterval> | undefined;
    const refresh = () => void client.refetchQueries({ queryKey: taskKeys.all, exact: true }, { cancelRefetch: false }).catch(ignore);
    const update = () => {
      // Every changed list comes through here; a window that shows has no use for the scan.
      const wanted =
        document.visibilityState !== 'visible' &&
        (client.getQueryData<TaskRecord[]>(taskKeys.all) ?? []).some((task) => !isFinishedTask(task));
      if (wanted && timer === undefined) timer = setInterval(refresh, taskListIntervalMs);
      if (!wanted && timer !== undefined) {
        clearInterval(timer);
        timer = undefined;
      }
    };
    update();
    document.addEventListener('visibilitychange', update);
    const stopListening = onTaskList(client, update);
    return () => {
      document.removeEventListener('visibilitychange', update);
      stopListening();
      clearInterval(timer);
    };
  }, [client, userId]);
}

/**
 * Announces tasks that finish while nobody looks at the window, and opens what an activated
 * notification names. Each signed-in user starts from the first list loaded for them.
 */
export function useFinishNotifications({ userId, workflows }: FinishNotificationsOptions): void {
  const client = useQueryClient();
  const navigate = useNavigate();

  const announce = useEffectEvent((finished: TaskRecord[]) => {
    if (isAttended()) return;
    const notice = finishNotice(finished, workflows);
    if (notice) showNotification(notice).catch(ignore);
  });

  useEffect(() => {
    if (userId === null) return;
    let watch = newFinishWatch();
    return onTaskList(client, (tasks) => {
      const observed = observeTaskList(watch, tasks);
      watch = observed.watch;
      if (observed.finished.length > 0) announce(observed.finished);
    });
  }, [client, userId]);

  const open = useEffectEvent((id: string) => {
    const target = noticeTarget(id);
    if (target !== null) navigate(target);
  });

  useEffect(() => {
    if (userId === null) return;
    return onNotificationActivated(({ id }) => open(id));
  }, [userId]);

  useHiddenTaskPoll(client, userId);
}
