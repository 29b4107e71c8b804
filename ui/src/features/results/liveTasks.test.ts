import { describe, expect, it, vi } from 'vitest';
import type { TaskRecord } from '@/lib/gateway';
import { KeptList } from '@/shared';
import { LiveTaskRecords, samePageFacts } from './liveTasks';

const image = { kind: 'image', mime_type: 'image/png', file_name: 'a.png' };
const task = (id: string, overrides: Partial<TaskRecord> = {}): TaskRecord => ({
  id,
  workflow_key: 'text_to_image',
  status: 'succeeded',
  params_json: { prompt: `提示 ${id}` },
  result_asset: image,
  created_at: '2025-03-07T01:05:03Z',
  updated_at: '2025-03-07T01:05:03Z',
  ...overrides,
});
const first = Array.from({ length: 40 }, (_, index) => task(`t${index}`, index < 3 ? { status: 'generating', result_asset: null } : {}));
const replaced = (list: readonly TaskRecord[], index: number, change: Partial<TaskRecord>) =>
  list.map((each, at) => (at === index ? { ...each, ...change } : each));

describe('live task records', () => {
  function followed(list: readonly TaskRecord[], ids: string[]) {
    const records = new LiveTaskRecords();
    records.take(list);
    const heard = new Map(ids.map((id) => [id, vi.fn()]));
    const stops = ids.map((id) => records.subscribe(id, heard.get(id) ?? vi.fn()));
    const calls = () => Object.fromEntries([...heard].map(([id, listener]) => [id, listener.mock.calls.length]));
    return { records, calls, stopAll: () => stops.forEach((stop) => stop()) };
  }

  it('tells only the readers of the tasks that changed, and holds their new records', () => {
    const { records, calls } = followed(first, ['t1', 't5', 't9']);
    const next = replaced(first, 5, { updated_at: '2025-03-08T00:00:00Z' });
    records.take(next);
    expect(calls()).toEqual({ t1: 0, t5: 1, t9: 0 });
    expect(records.get('t5')).toBe(next[5]);
    expect(records.get('t9')).toBe(first[9]);
    records.take(next);
    expect(calls()).toEqual({ t1: 0, t5: 1, t9: 0 });
  });

  it('follows two tasks that swapped places', () => {
    const { records, calls } = followed(first, ['t5', 't6', 't7']);
    const swapped = first.map((each, at) => (at === 5 ? first[6] : at === 6 ? first[5] : each)) as TaskRecord[];
    records.take(swapped);
    expect(records.get('t5')).toBe(first[5]);
    expect(records.get('t6')).toBe(first[6]);
    expect(calls()).toEqual({ t5: 1, t6: 1, t7: 0 });
  });

  it('reads a list of another length whole and tells only readers whose task changed or went', () => {
    const { records, calls } = followed(first, ['t0', 't5', 't39', 'new']);
    const fresh = task('new');
    const next = [fresh, ...replaced(first, 5, { status: 'failed' }).slice(0, 39)];
    records.take(next);
    expect(records.get('new')).toBe(fresh);
    expect(records.get('t39')).toBeUndefined();
    expect(records.get('t0')).toBe(first[0]);
    expect(calls()).toEqual({ t0: 0, t5: 1, t39: 1, new: 1 });
  });

  it('stops telling a reader that left', () => {
    const { records, calls, stopAll } = followed(first, ['t5']);
    stopAll();
    records.take(replaced(first, 5, { updated_at: '2025-03-08T00:00:00Z' }));
    expect(calls()).toEqual({ t5: 0 });
  });
});

describe('the list as the page reads it', () => {
  const later = '2025-03-08T00:00:00Z';
  // Each step goes through the cache after the one before; `kept` says whether the page keeps
  // the list it had (true) or gets the new one (false).
  it.each<[string, [Partial<TaskRecord>, number][], boolean[]]>([
    ['a finished task gets a new time', [[{ updated_at: later }, 5]], [true]],
    ['a running task moves up the queue', [[{ queue_ahead_count: 1, queue_position: 2 }, 1]], [true]],
    ['a result gets another address of the same kind', [[{ result_asset: { ...image, file_name: 'b.png' } }, 7]], [true]],
    ['a running task finishes with a result', [[{ status: 'succeeded', result_asset: image }, 0]], [false]],
    ['a running task changes its step', [[{ status: 'provisioning' }, 2]], [false]],
    ['a result changes kind', [[{ result_asset: { ...image, kind: 'video' } }, 8]], [false]],
    ['a result value appears', [[{ result_payload: { text: 'x' } }, 1]], [false]],
    ['the prompt changes', [[{ params_json: { prompt: '别的' } }, 9]], [false]],
    ['the same prompt in a new record', [[{ params_json: { prompt: '提示 t9' } }, 9]], [true]],
    ['a time, then a status, then a time', [[{ updated_at: later }, 5], [{ status: 'failed' }, 6], [{ updated_at: later }, 7]], [true, false, true]],
  ])('%s', (_case, steps, kept) => {
    const cache = new KeptList(samePageFacts);
    let list = first;
    let shown = cache.select(list);
    expect(shown).toBe(first);
    steps.forEach(([change, index], step) => {
      const next = replaced(list, index, change);
      const selected = cache.select(next);
      expect(selected).toBe(kept[step] ? shown : next);
      // Whatever the page holds agrees with the real list in every fact the page reads.
      expect(selected.map((each) => [each.id, each.status, Boolean(each.result_asset), each.result_asset?.kind])).toEqual(
        next.map((each) => [each.id, each.status, Boolean(each.result_asset), each.result_asset?.kind]),
      );
      list = next;
      shown = selected;
    });
  });

  it('gives the new list when a task came, went or many changed', () => {
    const cache = new KeptList(samePageFacts);
    cache.select(first);
    const grown = [task('new'), ...first];
    expect(cache.select(grown)).toBe(grown);
    expect(cache.select(first)).toBe(first);
    const everyTime = first.map((each) => ({ ...each, updated_at: later }));
    expect(cache.select(everyTime)).toBe(everyTime);
  });
});
