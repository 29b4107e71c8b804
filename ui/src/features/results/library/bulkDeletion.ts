// Deleting many results: a few requests at a time, each card leaving as its own deletion succeeds,
// and a stop that lets the requests already sent finish but sends no more.

export const bulkDeletionConcurrency = 4;

export interface BulkDeletionOutcome {
  total: number;
  deleted: string[];
  /** In the order the failures came back. */
  failed: { id: string; error: unknown }[];
  /** Whether a stop left some results unsent. */
  stopped: boolean;
}

export interface BulkDeletionHooks {
  onDeleted?: (id: string) => void;
  onFailed?: (id: string, error: unknown) => void;
  /** After each answer: how many have come back of all asked for. */
  onProgress?: (done: number, total: number) => void;
  signal?: AbortSignal;
  concurrency?: number;
}

export async function deleteAll(
  ids: readonly string[],
  remove: (id: string) => Promise<unknown>,
  { onDeleted, onFailed, onProgress, signal, concurrency = bulkDeletionConcurrency }: BulkDeletionHooks = {},
): Promise<BulkDeletionOutcome> {
  const outcome: BulkDeletionOutcome = { total: ids.length, deleted: [], failed: [], stopped: false };
  let next = 0;
  let done = 0;
  const worker = async () => {
    while (next < ids.length) {
      if (signal?.aborted) {
        outcome.stopped = true;
        return;
      }
      const id = ids[next] as string;
      next += 1;
      try {
        await remove(id);
        outcome.deleted.push(id);
        onDeleted?.(id);
      } catch (error) {
        outcome.failed.push({ id, error });
        onFailed?.(id, error);
      }
      done += 1;
      onProgress?.(done, ids.length);
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(concurrency, ids.length)) }, worker));
  return outcome;
}

export const bulkDeletionTitle = (count: number): string => `删除 ${count} 个作品？`;

export const bulkDeletionProgress = (done: number, total: number): string => `正在删除 ${done}/${total}`;

/** The closing line; the first failure's text tells what went wrong. */
export function bulkDeletionSummary(outcome: BulkDeletionOutcome, describe: (error: unknown) => string): string {
  const deleted = `已删除 ${outcome.deleted.length} 个作品`;
  const first = outcome.failed[0];
  if (first === undefined) return deleted;
  return `${deleted}，${outcome.failed.length} 个删除失败：${describe(first.error)}`;
}

export const selectedCountText = (count: number): string => `已选择 ${count} 个作品`;
