import { useEffect, useState } from 'react';
import type { TaskRecord } from '@/lib/gateway';
import { hasTaskResult } from '@/shared';
import { pruneViewedResults, readViewedResults, viewedResultsChangedEvent } from '../viewedResults';

/**
 * The viewed-results list, kept current with changes from this window and others, and pruned
 * of results that no longer exist whenever a loaded task list changes.
 */
export function useViewedResults(tasks: readonly TaskRecord[] | undefined): string[] {
  const [viewed, setViewed] = useState(readViewedResults);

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

  // A prune that drops ids writes the store, whose change event brings the new list in above.
  useEffect(() => {
    if (tasks) pruneViewedResults(tasks.filter(hasTaskResult).map((task) => task.id));
  }, [tasks]);

  return viewed;
}
