// Selection mode of the wall: which finished results are chosen for a bulk action.

/** A click without Shift chooses or lets go of one result, and becomes the anchor of a range. */
export function toggled(selected: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(selected);
  if (!next.delete(id)) next.add(id);
  return next;
}

/**
 * Shift+click chooses every selectable result between the anchor and the clicked one, in the
 * order shown, keeping what was chosen before. Without an anchor still shown it chooses the one.
 */
export function withRange(selected: ReadonlySet<string>, order: readonly string[], anchor: string | null, id: string): Set<string> {
  const next = new Set(selected);
  const to = order.indexOf(id);
  if (to === -1) return next;
  const from = anchor === null ? -1 : order.indexOf(anchor);
  if (from === -1) {
    next.add(id);
    return next;
  }
  for (let at = Math.min(from, to); at <= Math.max(from, to); at += 1) next.add(order[at] as string);
  return next;
}

/** What is chosen among the results shown now: a filter hides a result from the action too. */
export function chosenAmong(selected: ReadonlySet<string>, order: readonly string[]): string[] {
  if (selected.size === 0) return [];
  return order.filter((id) => selected.has(id));
}
