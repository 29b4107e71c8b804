// Polls hand back the very object of every task that did not change, so a new list of thousands
// with one task changed can be told apart from the last one by comparing references alone. Work
// derived from a list then redoes only the few tasks that changed, without reading a field of the
// others.

/** The most changed tasks an update is worth for: past that, a pass over the whole list costs no more. */
export const changedPositionsLimit = 32;

/**
 * The positions at which `next` holds another object than `previous`. Null when the lengths
 * differ (a task came or went, so the places of the rest may have moved) or when more than
 * `limit` changed: the caller then works the list out whole.
 */
export function changedPositions<T>(previous: readonly T[], next: readonly T[], limit = changedPositionsLimit): number[] | null {
  if (previous.length !== next.length) return null;
  const changed: number[] = [];
  for (let index = 0; index < next.length; index++) {
    if (previous[index] === next[index]) continue;
    if (changed.length === limit) return null;
    changed.push(index);
  }
  return changed;
}

/**
 * Whether `next` differs from `previous` at a few positions only, at each of which `alike` holds
 * between the entry of `kept` (the list given out for `previous`) and the new one.
 */
function changedAlike<T>(previous: readonly T[], next: readonly T[], alike: (kept: T, next: T) => boolean, kept: readonly T[]): boolean {
  const changed = changedPositions(previous, next);
  return (
    changed !== null &&
    changed.every((index) => {
      const before = kept[index];
      const after = next[index];
      return before !== undefined && after !== undefined && alike(before, after);
    })
  );
}

/**
 * The last list given out, kept while each new one differs from it only at a few positions where
 * `alike` holds: a query's `select` for a reader that reads only what `alike` compares, so that a
 * new list which changed nothing it reads does not render it again. Any other list is given out
 * as it is.
 */
export class KeptList<T> {
  readonly #alike: (kept: T, next: T) => boolean;
  #last: { input: readonly T[]; output: T[] } | null = null;

  constructor(alike: (kept: T, next: T) => boolean) {
    this.#alike = alike;
  }

  readonly select = (list: T[]): T[] => {
    const last = this.#last;
    const output = last !== null && (last.input === list || changedAlike(last.input, list, this.#alike, last.output)) ? last.output : list;
    this.#last = { input: list, output };
    return output;
  };
}
