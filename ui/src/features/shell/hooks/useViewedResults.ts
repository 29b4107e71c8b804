import { useEffect, useMemo, useRef, useState } from 'react';
import type { TaskRecord } from '@/lib/gateway';
import { ResultIdsCache } from '../resultIds';
import { pruneViewedResults, readViewedResults, viewedResultsAmong, viewedResultsChangedEvent } from '../viewedResults';

/**
 * The viewed-results list, kept current with changes from this window and others, and pruned
 * of results that no longer exist whenever the results of a loaded task list change.
 */
export function useViewedResults(tasks: readonly TaskRecord[] | undefined): string[] {
  // A poll that changed a task's progress or time changes no result: kept from list to list.
  const [resultIdsCache] = useState(() => new ResultIdsCache());
  const resultIds = useMemo(() => (tasks === undefined ? undefined : resultIdsCache.of(tasks)), [resultIdsCache, tasks]);
  // Read from the store itself on each change of the results rather than kept from the last change
  // event: the store may have changed without one (another window cleared it, or it could not be
  // read when the shell opened), and a failed write sends none. Worked out in the same render
  // as the list, so a new list costs the shell one render, not two.
  const listed = useMemo(() => (resultIds === undefined ? readViewedResults() : viewedResultsAmong(resultIds)), [resultIds]);
  // A change of the store since that list, read whole: it holds no more than the viewed ids,
  // where the list runs to thousands, and the results the list lacks count for nothing.
  const [changed, setChanged] = useState<{ ids: string[]; since: readonly string[] | undefined } | null>(null);
  const shownList = useRef(resultIds);
  useEffect(() => {
    shownList.current = resultIds;
  }, [resultIds]);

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
    if (resultIds) pruneViewedResults(resultIds);
  }, [resultIds]);

  return changed !== null && changed.since === resultIds ? changed.ids : listed;
}
