import type { QueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { taskKeys } from '@/features/shell';
import { deleteTask, describeError } from '@/lib/gateway';
import { bulkDeletionSummary, deleteAll } from '../library/bulkDeletion';

export interface BulkDialog {
  ids: readonly string[];
  progress: { done: number; total: number } | null;
  stopping: boolean;
}

/** Cards leave and the count moves at most this often: thousands of answers are one page update each otherwise. */
const flushMs = 100;

export function useBulkDeletion(client: QueryClient) {
  const [dialog, setDialog] = useState<BulkDialog | null>(null);
  const [removed, setRemoved] = useState<ReadonlySet<string>>(() => new Set());
  const [summary, setSummary] = useState<{ text: string; failed: boolean } | null>(null);
  const controller = useRef<AbortController | null>(null);
  const pending = useRef<{ ids: string[]; done: number; total: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);

  const flush = useCallback(() => {
    timer.current = null;
    const batch = pending.current;
    if (batch === null || !mounted.current) return;
    const ids = batch.ids.splice(0);
    if (ids.length > 0) setRemoved((current) => new Set([...current, ...ids]));
    setDialog((current) => (current === null ? null : { ...current, progress: { done: batch.done, total: batch.total } }));
  }, []);
  const scheduleFlush = useCallback(() => {
    if (timer.current === null) timer.current = setTimeout(flush, flushMs);
  }, [flush]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      // Leaving the page stops the deletion as "取消" does: what was sent finishes, nothing more goes.
      controller.current?.abort();
      if (timer.current !== null) clearTimeout(timer.current);
    };
  }, []);

  const ask = useCallback((ids: readonly string[]) => {
    if (ids.length === 0) return;
    setSummary(null);
    setDialog({ ids, progress: null, stopping: false });
  }, []);

  const start = useCallback(() => {
    if (dialog === null || dialog.progress !== null) return;
    const abort = new AbortController();
    controller.current = abort;
    const total = dialog.ids.length;
    pending.current = { ids: [], done: 0, total };
    setDialog({ ...dialog, progress: { done: 0, total } });
    void deleteAll(dialog.ids, (id) => deleteTask(id), {
      signal: abort.signal,
      onDeleted: (id) => {
        pending.current?.ids.push(id);
        scheduleFlush();
      },
      onProgress: (done) => {
        if (pending.current) pending.current.done = done;
        scheduleFlush();
      },
    }).then((outcome) => {
      controller.current = null;
      if (timer.current !== null) clearTimeout(timer.current);
      flush();
      pending.current = null;
      void client.invalidateQueries({ queryKey: taskKeys.all });
      if (!mounted.current) return;
      setDialog(null);
      setSummary({ text: bulkDeletionSummary(outcome, describeError), failed: outcome.failed.length > 0 });
    });
  }, [client, dialog, flush, scheduleFlush]);

  const cancel = useCallback(() => {
    const running = controller.current;
    if (running === null) {
      setDialog(null);
      return;
    }
    running.abort();
    setDialog((current) => (current === null ? null : { ...current, stopping: true }));
  }, []);

  const clearSummary = useCallback(() => setSummary(null), []);

  return { dialog, removed, summary, ask, start, cancel, clearSummary };
}
