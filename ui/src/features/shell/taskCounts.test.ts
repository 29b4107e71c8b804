import { describe, expect, it } from 'vitest';
import type { TaskRecord } from '@/lib/gateway';
import { KeptList } from '@/shared';
import { sameForCounts, TaskCountsCache, taskCounts } from './taskCounts';

const image = { kind: 'image', mime_type: 'image/png', file_name: 'a.png' };
const task = (id: string, status: string, result?: Partial<TaskRecord>): TaskRecord => ({
  id,
  workflow_key: 'text_to_image',
  status,
  params_json: {},
  created_at: '2025-03-07T01:05:03Z',
  updated_at: '2025-03-07T01:05:03Z',
  ...result,
});

describe('badge counts', () => {
  it.each<[string, TaskRecord[], string[], { running: number; newResults: number }]>([
    ['no tasks', [], [], { running: 0, newResults: 0 }],
    ['three tasks on their way', [task('a', 'queued'), task('b', 'provisioning'), task('c', 'generating')], [], { running: 3, newResults: 0 }],
    ['finished tasks without a result', [task('a', 'failed'), task('b', 'cancelled')], [], { running: 0, newResults: 0 }],
    ['a running task that already has a result counts twice', [task('a', 'generating', { result_asset: image })], [], { running: 1, newResults: 1 }],
    ['viewed results are not new', [task('a', 'succeeded', { result_asset: image }), task('b', 'succeeded', { result_payload: { text: 'x' } })], ['a'], { running: 0, newResults: 1 }],
    ['viewed ids of other tasks do not matter', [task('a', 'succeeded', { result_asset: image })], ['gone'], { running: 0, newResults: 1 }],
  ])('%s', (_case, tasks, viewed, expected) => {
    expect(taskCounts(tasks, viewed)).toEqual(expected);
  });
});

describe('counts kept from one list to the next', () => {
  const image = { result_asset: { kind: 'image', mime_type: 'image/png', file_name: 'a.png' } };
  const first = Array.from({ length: 50 }, (_, index) => task(`t${index}`, index % 2 === 0 ? 'generating' : 'succeeded', index % 2 === 0 ? {} : image));
  const replaced = (list: TaskRecord[], index: number, next: TaskRecord) => list.map((each, at) => (at === index ? next : each));

  // Each step is counted by the cache after the step before, and must match a count made afresh.
  it.each<[string, [TaskRecord[], string[]][]]>([
    ['a running task finishes with a result', [[first, []], [replaced(first, 4, task('t4', 'succeeded', image)), []]]],
    ['a finished task changes without changing a count', [[first, []], [replaced(first, 5, task('t5', 'succeeded', image)), []]]],
    ['a result is viewed while the list stays', [[first, []], [first, ['t1']], [first, ['t1', 't3']]]],
    ['the viewed ids are read again, equal', [[first, ['t1']], [replaced(first, 1, task('t1', 'failed')), ['t1']]]],
    ['a task comes and one goes', [[first, []], [[task('n', 'queued'), ...first], []], [first.slice(1), []]]],
    ['every task changes', [[first, []], [first.map((each) => ({ ...each, status: 'cancelled' })), []]]],
  ])('%s', (_case, steps) => {
    const cache = new TaskCountsCache();
    for (const [tasks, viewed] of steps) expect(cache.of(tasks, viewed)).toEqual(taskCounts(tasks, viewed));
  });

  it('gives the same object while the counts stay, and a new one when they move', () => {
    const cache = new TaskCountsCache();
    const counts = cache.of(first, []);
    expect(cache.of(replaced(first, 5, task('t5', 'succeeded', image)), [])).toBe(counts);
    expect(cache.of(replaced(first, 4, task('t4', 'failed')), [])).not.toBe(counts);
  });
});

describe('the list as the navigation reads it', () => {
  const image = { result_asset: { kind: 'image', mime_type: 'image/png', file_name: 'a.png' } };
  const first = Array.from({ length: 20 }, (_, index) => task(`t${index}`, index % 2 === 0 ? 'generating' : 'succeeded', index % 2 === 0 ? {} : image));
  const replaced = (index: number, next: TaskRecord) => first.map((each, at) => (at === index ? next : each));

  // Kept: the navigation renders nothing for a list that moved no count; given anew otherwise, and
  // the counts of what it holds always equal those of the real list.
  it.each<[string, TaskRecord[], boolean]>([
    ['a finished task gets a new time', replaced(1, { ...task('t1', 'succeeded', image), updated_at: '2025-03-08T00:00:00Z' }), true],
    ['a running task moves to another step', replaced(0, task('t0', 'provisioning')), true],
    ['a running task finishes with a result', replaced(0, task('t0', 'succeeded', image)), false],
    ['a running task gets a result before it ends', replaced(2, task('t2', 'generating', image)), false],
    ['a result goes away', replaced(1, task('t1', 'failed')), false],
    ['a task comes', [task('n', 'queued'), ...first], false],
  ])('%s', (_case, next, kept) => {
    const list = new KeptList(sameForCounts);
    expect(list.select(first)).toBe(first);
    const shown = list.select(next);
    expect(shown).toBe(kept ? first : next);
    expect(taskCounts(shown, ['t1'])).toEqual(taskCounts(next, ['t1']));
  });
});
