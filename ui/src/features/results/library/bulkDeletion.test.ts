import { describe, expect, it } from 'vitest';
import { bulkDeletionSummary, deleteAll } from './bulkDeletion';

/** A deletion whose every request waits until the test answers it. */
function pendingDeletions() {
  const waiting = new Map<string, { resolve: () => void; reject: (error: unknown) => void }>();
  let inFlight = 0;
  let most = 0;
  const remove = (id: string) =>
    new Promise<void>((resolve, reject) => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      const settle = (finish: () => void) => () => {
        inFlight -= 1;
        waiting.delete(id);
        finish();
      };
      waiting.set(id, { resolve: settle(resolve), reject: (error) => settle(() => reject(error))() });
    });
  const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    remove,
    sent: () => [...waiting.keys()],
    most: () => most,
    async answer(id: string, error?: unknown) {
      const request = waiting.get(id);
      if (!request) throw new Error(`${id} was not sent`);
      if (error === undefined) request.resolve();
      else request.reject(error);
      await tick();
    },
  };
}

const ids = Array.from({ length: 10 }, (_, index) => `t${index}`);

describe('deleting many results', () => {
  it('keeps at most four requests in flight and sends the next as one comes back', async () => {
    const gateway = pendingDeletions();
    const deleted: string[] = [];
    const running = deleteAll(ids, gateway.remove, { onDeleted: (id) => deleted.push(id) });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(gateway.sent()).toEqual(['t0', 't1', 't2', 't3']);
    await gateway.answer('t2');
    expect(deleted).toEqual(['t2']);
    expect(gateway.sent()).toEqual(['t0', 't1', 't3', 't4']);
    while (gateway.sent().length > 0) await gateway.answer(gateway.sent()[0] as string);
    const outcome = await running;
    expect(gateway.most()).toBe(4);
    expect(outcome.deleted).toHaveLength(10);
    expect(bulkDeletionSummary(outcome, String)).toBe('已删除 10 个作品');
  });

  it('goes on past failures, reports the first and never counts a failure as deleted', async () => {
    const gateway = pendingDeletions();
    const progress: string[] = [];
    const running = deleteAll(ids.slice(0, 5), gateway.remove, { onProgress: (done, total) => progress.push(`${done}/${total}`) });
    await new Promise((resolve) => setTimeout(resolve, 0));
    await gateway.answer('t1', '第一个错误');
    await gateway.answer('t0');
    await gateway.answer('t3', '第二个错误');
    for (const id of ['t2', 't4']) await gateway.answer(id);
    const outcome = await running;
    expect(outcome.deleted.sort()).toEqual(['t0', 't2', 't4']);
    expect(outcome.failed.map((failure) => failure.id)).toEqual(['t1', 't3']);
    expect(progress).toEqual(['1/5', '2/5', '3/5', '4/5', '5/5']);
    expect(bulkDeletionSummary(outcome, (error) => `错误：${String(error)}`)).toBe('已删除 3 个作品，2 个删除失败：错误：第一个错误');
  });

  it('after a stop lets the requests sent finish and sends no more', async () => {
    const gateway = pendingDeletions();
    const stop = new AbortController();
    const running = deleteAll(ids, gateway.remove, { signal: stop.signal });
    await new Promise((resolve) => setTimeout(resolve, 0));
    stop.abort();
    for (const id of ['t0', 't1', 't2', 't3']) await gateway.answer(id);
    const outcome = await running;
    expect(gateway.sent()).toEqual([]);
    expect(outcome).toMatchObject({ total: 10, stopped: true });
    expect(outcome.deleted).toEqual(['t0', 't1', 't2', 't3']);
    expect(bulkDeletionSummary(outcome, String)).toBe('已删除 4 个作品');
  });

  it('answers at once for nothing to delete', async () => {
    const outcome = await deleteAll([], () => Promise.reject(new Error('sent')));
    expect(outcome).toEqual({ total: 0, deleted: [], failed: [], stopped: false });
  });
});
