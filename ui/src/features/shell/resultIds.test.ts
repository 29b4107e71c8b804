import { describe, expect, it } from 'vitest';
import type { TaskRecord } from '@/lib/gateway';
import { ResultIdsCache, resultIdsOf } from './resultIds';

const image = { kind: 'image', mime_type: 'image/png', file_name: 'a.png' };
const task = (id: string, overrides: Partial<TaskRecord> = {}): TaskRecord => ({
  id,
  workflow_key: 'text_to_image',
  status: 'succeeded',
  params_json: {},
  result_asset: image,
  created_at: '2025-03-07T01:05:03Z',
  updated_at: '2025-03-07T01:05:03Z',
  ...overrides,
});
const first = Array.from({ length: 30 }, (_, index) => task(`t${index}`, index % 3 === 0 ? { status: 'generating', result_asset: null } : {}));
const replaced = (list: readonly TaskRecord[], index: number, change: Partial<TaskRecord>) =>
  list.map((each, at) => (at === index ? { ...each, ...change } : each));

describe('result ids kept from list to list', () => {
  // Each list goes through the cache after the one before: the ids must equal a fresh count, and
  // come back as the same array exactly when they did not change.
  it.each<[string, TaskRecord[], boolean]>([
    ['a time changes', replaced(first, 1, { updated_at: '2025-03-08T00:00:00Z' }), true],
    ['a running task moves on without a result', replaced(first, 0, { status: 'provisioning' }), true],
    ['a running task gets its result', replaced(first, 0, { status: 'succeeded', result_asset: image }), false],
    ['a result goes away', replaced(first, 1, { status: 'failed', result_asset: null }), false],
    ['two results swap places', first.map((each, at) => (at === 1 ? first[2] : at === 2 ? first[1] : each)) as TaskRecord[], false],
    ['a task comes', [task('new'), ...first], false],
    ['a task goes', first.slice(1), false],
  ])('%s', (_case, next, same) => {
    const cache = new ResultIdsCache();
    const before = cache.of(first);
    expect(before).toEqual(resultIdsOf(first));
    const after = cache.of(next);
    expect(after).toEqual(resultIdsOf(next));
    expect(after === before).toBe(same);
  });
});
