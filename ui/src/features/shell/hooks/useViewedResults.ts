import { useEffect, useState } from 'react';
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
  const [viewed, setViewed] = useState(readViewedResults);
  const [keptFor, setKeptFor] = useState<readonly TaskRecord[] | undefined>(undefined);

  // Each loaded task list sets the viewed ids to what the prune keeps, read from the store itself
  // rather than waiting for a change event: the store may have changed without one (another window
  // cleared it, or it could not be read when the shell opened), and a failed write sends none.
  if (tasks !== undefined && tasks !== keptFor) {
    setKeptFor(tasks);
    setViewed(viewedResultsAmong(resultIdsOf(tasks)));
  }

  useEffect(() => {
    const reread = () => setViewed(readViewedResults());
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
