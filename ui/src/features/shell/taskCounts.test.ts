import { describe, expect, it } from 'vitest';
import type { TaskRecord } from '@/lib/gateway';
import { taskCounts } from './taskCounts';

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
