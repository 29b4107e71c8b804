import { describe, expect, it } from 'vitest';
import { creditCapacity, normalizeOrder, recordList } from './records';

describe('creditCapacity', () => {
  it.each([
    ['adds back the task charges', 80, [{ delta: -30, task_id: 't1' }, { delta: -10, task_id: 't2' }, { delta: 10, task_id: 't3' }], 110, 72.7273],
    ['without task entries', 80, [], 80, 100],
    ['ignores entries without a task', 80, [{ delta: 500, task_id: null }, { delta: -50, task_id: '' }, { delta: -50 }], 80, 100],
    ['balance and entries of nothing', 0, [], 0, 0],
    ['net refunds never shrink it below the balance', 50, [{ delta: 20, task_id: 't1' }], 50, 100],
    ['a negative balance', -5, [], 0, 0],
    ['a numeric task id counts', 10, [{ delta: -10, task_id: 0 }], 20, 50],
  ])('%s', (_case, balance, entries, capacity, progress) => {
    const result = creditCapacity(balance, entries);
    expect(result.capacity).toBe(capacity);
    expect(result.progress).toBeCloseTo(progress, 3);
  });
});

describe('normalizeOrder', () => {
  it('reads "pending" as "cancelled" in a copy and leaves other orders alone', () => {
    const pending = { id: 1, status: 'pending', amount: 1 };
    expect(normalizeOrder(pending)).toEqual({ id: 1, status: 'cancelled', amount: 1 });
    expect(pending.status).toBe('pending');
    const paid = { id: 2, status: 'paid' };
    expect(normalizeOrder(paid)).toBe(paid);
  });
});

describe('recordList', () => {
  it.each([
    ['keeps records', [{ a: 1 }], [{ a: 1 }]],
    ['drops what is not a record', [1, 'x', null, [], { a: 2 }], [{ a: 2 }]],
    ['an object is no list', { a: 1 }, []],
    ['null is no list', null, []],
  ])('%s', (_case, value, list) => {
    expect(recordList(value)).toEqual(list);
  });
});
