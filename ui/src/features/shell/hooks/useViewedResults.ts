import { useEffect, useMemo, useState } from 'react';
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
  // Bumped by every change of the store, from this window or another.
  const [storeChanges, setStoreChanges] = useState(0);

  // Read from the store itself on each loaded task list rather than kept from the last change
  // event: the store may have changed without one (another window cleared it, or it could not be
  // read when the shell opened), and a failed write sends none. Worked out in the same render
  // as the list, so a new list costs the shell one render, not two.
  const viewed = useMemo(
    () => (tasks === undefined ? readViewedResults() : viewedResultsAmong(resultIdsOf(tasks))),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the count stands for the store, read again when it moves
    [tasks, storeChanges],
  );

  useEffect(() => {
    const reread = () => setStoreChanges((count) => count + 1);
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

  return viewed;
}
