import { useEffect, useMemo, useRef, useState } from 'react';
import type { TaskRecord } from '@/lib/gateway';
import { hasTaskResult } from '@/shared';
import { pruneViewedResults, readViewedResults, viewedResultsAmong, viewedResultsChangedEvent } from '../viewedResults';

// Read only when something is stored: most lists meet an empty store, and they run to thousands.
function* resultIdsOf(tasks: readonly TaskRecord[]): Generator<string> {
  for (const task of tasks) if (hasTaskResult(task)) yield task.id;
}

/**
 * The viewed-results list, kept current with changes from this window and others, and pruned
 * of results that no longer exist whenever a loaded task list changes.
 */
export function useViewedResults(tasks: readonly TaskRecord[] | undefined): string[] {
  // Read from the store itself on each loaded task list rather than kept from the last change
  // event: the store may have changed without one (another window cleared it, or it could not be
  // read when the shell opened), and a failed write sends none. Worked out in the same render
  // as the list, so a new list costs the shell one render, not two.
  const listed = useMemo(() => (tasks === undefined ? readViewedResults() : viewedResultsAmong(resultIdsOf(tasks))), [tasks]);
  // A change of the store since that list, read whole: it holds no more than the viewed ids,
  // where the list runs to thousands, and the results the list lacks count for nothing.
  const [changed, setChanged] = useState<{ ids: string[]; since: readonly TaskRecord[] | undefined } | null>(null);
  const shownList = useRef(tasks);
  useEffect(() => {
    shownList.current = tasks;
  }, [tasks]);

  useEffect(() => {
    const reread = () => setChanged({ ids: readViewedResults(), since: shownList.current });
    // No key means another window cleared all of storage; that is not a change of this list.
    const onStorage = (event: StorageEvent) => {
      if (event.key !== null) reread();
    };
    window.addEventListener(viewedResultsChangedEvent, reread);
    window.addEventListener('storage', onStorage);
    return () => {
      window.removeEventListener(viewedResultsChangedEvent, reread);
      window.removeEventListener('storage', onStorage);
    };
  }, []);

  useEffect(() => {
    if (tasks) pruneViewedResults(resultIdsOf(tasks));
  }, [tasks]);

  return changed !== null && changed.since === tasks ? changed.ids : listed;
}
