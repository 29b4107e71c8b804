import { describe, expect, it } from 'vitest';
import type { TaskRecord } from '@/lib/gateway';
import { gatewaySummary } from '@/test/summaries';
import { finishNotice, newFinishWatch, noticeTarget, observeTaskList, type FinishWatch } from './finishNotices';

const task = (id: string, status: string, extra: Partial<TaskRecord> = {}): TaskRecord => ({
  id,
  workflow_key: 'text_to_image',
  status,
  params_json: {},
  created_at: '2025-03-07T01:00:00Z',
  updated_at: '2025-03-07T01:05:00Z',
  ...extra,
});

/** Feeds the polls in turn to one watch and gives the ids announced after each. */
function announced(polls: TaskRecord[][], from: FinishWatch = newFinishWatch()): string[][] {
  let watch = from;
  return polls.map((tasks) => {
    const observed = observeTaskList(watch, tasks);
    watch = observed.watch;
    return observed.finished.map(({ id }) => id);
  });
}

describe('which poll transitions notify', () => {
  it('leaves the watch it was given as it was, so an earlier watch still reads its own list', () => {
    const first = observeTaskList(newFinishWatch(), [task('a', 'queued'), task('b', 'failed')]).watch;
    const next = observeTaskList(first, [task('a', 'succeeded'), task('b', 'failed')]);
    expect([...first.settled]).toEqual(['b']);
    expect([...next.watch.settled]).toEqual(['b', 'a']);
  });

  it.each<[string, TaskRecord[][], string[][]]>([
    ['nothing on the first load, whatever it holds', [[task('a', 'succeeded'), task('b', 'failed'), task('c', 'queued')]], [[]]],
    ['a running task that succeeds', [[task('a', 'queued')], [task('a', 'running')], [task('a', 'succeeded')]], [[], [], ['a']]],
    ['a running task that fails', [[task('a', 'provisioning')], [task('a', 'failed')]], [[], ['a']]],
    ['a cancelled task stays quiet', [[task('a', 'queued')], [task('a', 'cancelled')]], [[], []]],
    ['a status the client does not name is still running', [[task('a', 'rendering')], [task('a', 'succeeded')]], [[], ['a']]],
    [
      'repeated polls of the same finished task announce it once',
      [[task('a', 'queued')], [task('a', 'succeeded')], [task('a', 'succeeded')], [task('a', 'succeeded')]],
      [[], ['a'], [], []],
    ],
    [
      'a task final at the first load never notifies, even when it drops out and comes back',
      [[task('a', 'succeeded')], [], [task('a', 'succeeded')]],
      [[], [], []],
    ],
    [
      'a notified task that drops out and comes back is not announced again',
      [[task('a', 'queued')], [task('a', 'succeeded')], [], [task('a', 'succeeded')]],
      [[], ['a'], [], []],
    ],
    ['a failure that later reads as success is not announced twice', [[task('a', 'queued')], [task('a', 'failed')], [task('a', 'succeeded')]], [[], ['a'], []]],
    ['a cancelled task that later reads as succeeded stays quiet', [[task('a', 'queued')], [task('a', 'cancelled')], [task('a', 'succeeded')]], [[], [], []]],
    ['a task that appears after the first load already finished', [[], [task('n', 'succeeded')]], [[], ['n']]],
    [
      'several at once, in the list order',
      [
        [task('a', 'queued'), task('b', 'running'), task('c', 'queued'), task('d', 'queued')],
        [task('a', 'succeeded'), task('b', 'failed'), task('c', 'succeeded'), task('d', 'queued')],
      ],
      [[], ['a', 'b', 'c']],
    ],
    ['an empty first load still sets the baseline', [[], [task('a', 'queued')], [task('a', 'succeeded')]], [[], [], ['a']]],
  ])('%s', (_case, polls, expected) => {
    expect(announced(polls)).toEqual(expected);
  });

  // Polls keep the object of every task that did not change; the watch looks again only at those
  // that did, and must still find every task that finished.
  describe('lists that share the objects of unchanged tasks', () => {
    const running = Array.from({ length: 60 }, (_, index) => task(`r${index}`, 'generating'));
    const finishing = (list: TaskRecord[], indexes: number[]) =>
      list.map((each, index) => (indexes.includes(index) ? { ...each, status: 'succeeded' } : each));
    const ids = (indexes: number[]) => indexes.map((index) => `r${index}`);

    it.each<[string, (first: TaskRecord[]) => TaskRecord[][], string[][]]>([
      ['one task finishes among many', (first) => [first, finishing(first, [37])], [[], ids([37])]],
      ['a finished object kept in later lists is announced once', (first) => {
        const next = finishing(first, [5]);
        return [first, next, [...next]];
      }, [[], ids([5]), []]],
      ['more tasks finish than are looked at one by one', (first) => {
        const all = first.map((_, index) => index);
        return [first, finishing(first, all)];
      }, [[], ids(running.map((_, index) => index))]],
      ['a new task, already finished, comes first and the rest move', (first) => [first, [task('n', 'succeeded'), ...first]], [[], ['n']]],
      ['a task finishes as another goes', (first) => [first, finishing(first, [9]).slice(1)], [[], ids([9])]],
    ])('%s', (_case, polls, expected) => {
      expect(announced(polls(running))).toEqual(expected);
    });
  });
});

describe('what a notice says', () => {
  const workflows = [gatewaySummary({ workflow_key: 'text_to_image', entry_title: '灵感生图' }), gatewaySummary({ workflow_key: 'song', entry_title: '歌词成曲' })];
  const longPrompt = '夜'.repeat(100);

  it.each<[string, TaskRecord[], { id: string; title: string; body: string }]>([
    [
      'one success: title, status and prompt line',
      [task('t1', 'succeeded', { params_json: { prompt: '  霓虹\n街区  ' } })],
      { id: 'task-succeeded:t1', title: '灵感生图 · 已完成', body: '霓虹 街区' },
    ],
    [
      'one failure of a workflow the gateway does not list',
      [task('t2', 'failed', { workflow_key: 'gone_flow', params_json: { lyrics: '春风' } })],
      { id: 'task-failed:t2', title: 'gone_flow · 生成失败', body: '春风' },
    ],
    ['a prompt too long for a notice is shortened', [task('t3', 'succeeded', { params_json: { prompt: longPrompt } })], { id: 'task-succeeded:t3', title: '灵感生图 · 已完成', body: `${'夜'.repeat(88)}...` }],
    ['no prompt at all', [task('t4', 'succeeded')], { id: 'task-succeeded:t4', title: '灵感生图 · 已完成', body: '未提供文字提示词' }],
    [
      'several successes in one notice, each title once',
      [task('a', 'succeeded'), task('b', 'succeeded', { workflow_key: 'song' }), task('c', 'succeeded')],
      { id: 'tasks-succeeded:a', title: '3 项创作已完成', body: '灵感生图、歌词成曲' },
    ],
    ['several failures', [task('a', 'failed'), task('b', 'failed')], { id: 'tasks-failed:a', title: '2 项创作生成失败', body: '灵感生图' }],
    [
      'successes and failures together',
      [task('a', 'succeeded'), task('b', 'failed'), task('c', 'succeeded')],
      { id: 'tasks-finished:a', title: '3 项创作已结束', body: '2 项已完成 · 1 项生成失败' },
    ],
  ])('%s', (_case, finished, expected) => {
    expect(finishNotice(finished, workflows)).toEqual(expected);
  });

  it('has nothing to say when nothing finished', () => {
    expect(finishNotice([], workflows)).toBeNull();
  });
});

describe('where an activated notice leads', () => {
  it.each<[string, string | null]>([
    ['task-succeeded:t1', '/results?open=t1'],
    ['task-succeeded:a b&c', '/results?open=a+b%26c'],
    ['task-failed:t2', '/tasks'],
    ['tasks-failed:a', '/tasks'],
    ['tasks-succeeded:a', '/results'],
    ['tasks-finished:a', '/results'],
    ['task-succeeded:', null],
    ['something-else', null],
    ['', null],
  ])('%s', (id, target) => {
    expect(noticeTarget(id)).toBe(target);
  });
});
