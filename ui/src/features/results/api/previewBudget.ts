// How much preview data the page may hold. A wall of thousands of results would otherwise keep
// every file it ever showed (a card keeps its preview once shown, and the cache keeps a preview
// for minutes after its card leaves the page), hundreds of megabytes after one scroll through it.

/** The most preview data held at once, in bytes, before previews away from the screen are let go. */
export const previewBudgetBytes = 256 * 1024 * 1024;

/** One preview entry as the budget sees it. */
export interface BudgetEntry {
  key: string;
  /** The bytes of every file of this entry that is still held. */
  bytes: number;
  /** Shown near the screen, or held by a reader that cannot let go (the lightbox). */
  kept: boolean;
  /** When it was last near the screen, on any increasing clock. */
  lastNear: number;
}

/**
 * The entries to let go, least recently near the screen first, until the rest fit within `limit`.
 * Nothing happens while everything fits, and an entry that is kept is never chosen, even when the
 * kept ones alone exceed the limit.
 */
export function previewsToRelease(entries: Iterable<BudgetEntry>, limit: number): string[] {
  let total = 0;
  const candidates: BudgetEntry[] = [];
  for (const entry of entries) {
    total += entry.bytes;
    if (!entry.kept && entry.bytes > 0) candidates.push(entry);
  }
  if (total <= limit) return [];
  candidates.sort((a, b) => a.lastNear - b.lastNear);
  const chosen: string[] = [];
  for (const entry of candidates) {
    if (total <= limit) break;
    chosen.push(entry.key);
    total -= entry.bytes;
  }
  return chosen;
}
