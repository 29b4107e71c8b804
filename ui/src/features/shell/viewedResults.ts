// The ids of results the user has looked at, kept across restarts in local storage. Every write
// announces the new list in this window; other windows learn of it from the storage event.

export const viewedResultsKey = 'orvellum:viewed-results';
export const viewedResultsChangedEvent = 'orvellum:viewed-results-changed';

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** Non-empty ids only, each once, in first-seen order. */
function cleaned(values: readonly unknown[]): string[] {
  const seen = new Set<string>();
  for (const value of values) {
    if (typeof value === 'string' && value.trim() !== '') seen.add(value);
  }
  return [...seen];
}

export function readViewedResults(): string[] {
  try {
    const text = storage()?.getItem(viewedResultsKey);
    if (!text) return [];
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? cleaned(parsed) : [];
  } catch {
    return [];
  }
}

export function writeViewedResults(ids: readonly string[]): void {
  const store = storage();
  if (!store) return;
  const list = cleaned(ids);
  try {
    store.setItem(viewedResultsKey, JSON.stringify(list));
  } catch {
    return;
  }
  window.dispatchEvent(new CustomEvent(viewedResultsChangedEvent, { detail: list }));
}

export function markResultViewed(id: string): string[] {
  const list = readViewedResults();
  if (id.trim() === '' || list.includes(id)) return list;
  const next = cleaned([...list, id]);
  writeViewedResults(next);
  return next;
}

// The stored list is short next to thousands of results: only it is made into a set.
const among = (list: readonly string[], resultIds: Iterable<string>): string[] => {
  if (list.length === 0) return [];
  const stored = new Set(list);
  const found = new Set<string>();
  for (const id of resultIds) if (stored.has(id)) found.add(id);
  return found.size === list.length ? [...list] : list.filter((id) => found.has(id));
};

/** What `pruneViewedResults` keeps, without writing: the stored ids that are still results. */
export const viewedResultsAmong = (resultIds: Iterable<string>): string[] => among(readViewedResults(), resultIds);

/** Forgets results that no longer exist; writes only when something was dropped. */
export function pruneViewedResults(resultIds: Iterable<string>): string[] {
  const list = readViewedResults();
  const kept = among(list, resultIds);
  if (kept.length !== list.length) writeViewedResults(kept);
  return kept;
}
