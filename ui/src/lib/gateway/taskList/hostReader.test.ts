import { describe, expect, it, vi } from 'vitest';
import { HostTaskListReader, type HostTaskListArgs } from './hostReader';
import { applyTaskListChange, type TaskListChange, type TaskListReply } from './reader';
import { TaskListSource } from './source';
import type { TaskRecord } from '../records';

const task = (id: string, status = 'succeeded') => ({ id, workflow_key: 'text_to_image', status, params_json: {} });
// An element the page cannot read as a task: it names no id.
const broken = { workflow_key: 'text_to_image', status: 'succeeded' };
const ok = (change: unknown) => ({ status: 200, contentType: 'application/json', change });

/** A reader over scripted host answers; `poll` asks once and gives back what the page heard. */
function scripted(answers: unknown[]) {
  const asked: HostTaskListArgs[] = [];
  const reader = new HostTaskListReader(async (args) => {
    asked.push(args);
    const answer = answers.shift();
    if (answer instanceof Error) throw answer.message;
    return answer;
  });
  const replies: TaskListReply[] = [];
  reader.addEventListener('message', (event) => replies.push(event.data));
  let id = 0;
  const poll = async (full = false) => {
    id += 1;
    reader.postMessage({ id, gatewayUrl: 'http://gateway', accessToken: 'token', full });
    await expect.poll(() => replies.length).toBe(id);
    return replies[id - 1] as TaskListReply;
  };
  return { asked, poll };
}

const change = (reply: TaskListReply): TaskListChange => {
  if (reply.type !== 'answer') throw new Error(`no answer: ${JSON.stringify(reply)}`);
  return reply.change;
};

describe('the task list read by the host', () => {
  it('leaves out what the page cannot read and keeps every other record in its place through later changes', async () => {
    const { asked, poll } = scripted([
      ok({ kind: 'changed', base: -1, version: 1, runs: [[-1, 3]], fresh: [task('a'), broken, task('b')] }),
      // The broken element stays, b finishes, c arrives first.
      ok({ kind: 'changed', base: 1, version: 2, runs: [[-1, 1], [0, 2], [-1, 1]], fresh: [task('c'), task('b', 'failed')] }),
      // The broken element goes: the page's list is what it was.
      ok({ kind: 'changed', base: 2, version: 3, runs: [[0, 2], [3, 1]], fresh: [] }),
      ok({ kind: 'unchanged', version: 3 }),
    ]);
    let list: TaskRecord[] = [];
    const apply = (next: TaskListChange) => {
      if (next.kind === 'changed') list = applyTaskListChange(list, next);
      return next;
    };

    expect(apply(change(await poll()))).toMatchObject({ kind: 'changed', base: -1, version: 1, from: Int32Array.of(-1, -1) });
    const [a] = list;
    expect(list.map((record) => record.id)).toEqual(['a', 'b']);
    expect(apply(change(await poll()))).toMatchObject({ kind: 'changed', base: 1, version: 2, from: Int32Array.of(-1, 0, -1) });
    expect(list.map((record) => `${record.id} ${record.status}`)).toEqual(['c succeeded', 'a succeeded', 'b failed']);
    expect(list[1]).toBe(a);
    expect(change(await poll())).toEqual({ kind: 'unchanged', version: 2 });
    expect(change(await poll())).toEqual({ kind: 'unchanged', version: 2 });
    // The first poll reads whole: the host may hold a list from before the page was loaded.
    expect(asked.map((args) => args.full)).toEqual([true, false, false, false]);
    expect(asked[0]).toEqual({ gatewayUrl: 'http://gateway', accessToken: 'token', full: true });
  });

  it('asks for the whole list when the host answers from a list this side has no places for', async () => {
    const { asked, poll } = scripted([
      ok({ kind: 'changed', base: -1, version: 7, runs: [[-1, 1]], fresh: [task('a')] }),
      ok({ kind: 'unchanged', version: 9 }),
      ok({ kind: 'changed', base: -1, version: 10, runs: [[-1, 1]], fresh: [task('a')] }),
    ]);
    await poll();
    expect(change(await poll())).toMatchObject({ kind: 'changed', base: -1, version: 2 });
    expect(asked.map((args) => args.full)).toEqual([true, false, true]);
  });

  it('reads an answer the host could not read as the page reads any, and asks the host for the next list whole', async () => {
    // The host's parser refuses a lone surrogate escape; the page's takes it.
    const body = '[{"id":"a","workflow_key":"text_to_image","status":"succeeded","params_json":{"prompt":"\\ud800"}}]';
    const { asked, poll } = scripted([
      ok({ kind: 'changed', base: -1, version: 1, runs: [[-1, 1]], fresh: [task('b')] }),
      { status: 200, contentType: 'application/json', body },
      ok({ kind: 'changed', base: -1, version: 2, runs: [[-1, 1]], fresh: [task('a')] }),
    ]);
    await poll();
    const read = change(await poll());
    expect(read).toMatchObject({ kind: 'changed', base: -1, version: 2, from: Int32Array.of(-1) });
    expect(read.kind === 'changed' && read.fresh[0]?.params_json.prompt).toBe('\ud800');
    expect(change(await poll())).toMatchObject({ kind: 'changed', base: -1, version: 3 });
    expect(asked.map((args) => args.full)).toEqual([true, false, true]);
  });

  it.each<[string, unknown, Partial<TaskListReply>]>([
    ['no answer at all', new Error('error sending request for url (http://gateway/api/v1/tasks)'), { type: 'failed', rawError: 'Failed to fetch' }],
    [
      'a refusal',
      { status: 401, contentType: 'application/json', body: '{"detail":"invalid_token"}' },
      { type: 'refused', status: 401, contentType: 'application/json', body: '{"detail":"invalid_token"}' },
    ],
    ['a refusal without a content type', { status: 503, contentType: '', body: 'down' }, { type: 'refused', contentType: null }],
    ['an answer that is not JSON', { status: 200, contentType: 'text/html', body: '<html>' }, { type: 'unreadable', status: 200, name: 'SyntaxError' }],
    ['a reply that is no answer', 'surprise', { type: 'unreadable', status: 0, message: 'unreadable relay answer: surprise' }],
  ])('reports %s as the page reads it', async (_case, answer, expected) => {
    const { poll } = scripted([answer]);
    expect(await poll()).toMatchObject({ id: 1, ...expected });
  });
});

describe('the task list watched by the host', () => {
  const account = { user_id: 'u1', access_token: 'token', refresh_token: 'refresh' };
  const changed = (change: unknown) => ({ outcome: 'changed', ...ok(change) });

  /** A source over the host's reader, whose reads and watches answer as scripted. */
  function watched(reads: unknown[], watches: unknown[]) {
    const stop = vi.fn(async () => null);
    const reader = new HostTaskListReader(async () => reads.shift(), { watch: async () => watches.shift(), stop });
    return { source: new TaskListSource(() => reader), stop };
  }

  it('builds the list a watch brings as a read builds it, and a read after finds it unchanged', async () => {
    const { source } = watched(
      [ok({ kind: 'changed', base: -1, version: 1, runs: [[-1, 2]], fresh: [task('a'), task('b', 'running')] }), ok({ kind: 'unchanged', version: 2 })],
      [changed({ kind: 'changed', base: 1, version: 2, runs: [[0, 1], [-1, 1]], fresh: [task('b')] })],
    );
    const before = await source.list(account);
    const after = await source.watch(account, { delayMs: 5000, intervalMs: 5000 });
    if (!Array.isArray(after)) throw new Error(`no list: ${after}`);
    expect(after.map((record) => `${record.id} ${record.status}`)).toEqual(['a succeeded', 'b succeeded']);
    expect(after[0]).toBe(before[0]);
    expect(await source.list(account)).toBe(after);
  });

  it.each<[string, unknown, string]>([
    ['a change of a list this side has no places for', changed({ kind: 'changed', base: 7, version: 8, runs: [[-1, 1]], fresh: [task('c')] }), 'stale'],
    ['a failed or refused poll', { outcome: 'stale' }, 'stale'],
    ['an answer that is no outcome', 'surprise', 'stale'],
    ['a stopped watch', { outcome: 'stopped' }, 'stopped'],
  ])('leaves %s to a read of the page', async (_case, answer, expected) => {
    const { source } = watched([ok({ kind: 'changed', base: -1, version: 1, runs: [[-1, 1]], fresh: [task('a')] })], [answer]);
    await source.list(account);
    expect(await source.watch(account, { delayMs: 0, intervalMs: 5000 })).toBe(expected);
  });

  it('stops the watch that waits by its id, and only that one', async () => {
    const { source, stop } = watched([], [new Promise(() => {})]);
    void source.watch(account, { delayMs: 0, intervalMs: 5000 });
    await Promise.resolve();
    source.stopWatching();
    source.stopWatching();
    expect(stop).toHaveBeenCalledTimes(1);
    expect(stop.mock.calls[0]).toEqual([expect.stringMatching(/^\d+$/)]);
  });

  it('cannot watch where the list is not read by the host', async () => {
    const source = new TaskListSource(() => null);
    expect(source.canWatch()).toBe(false);
    await expect(source.watch(account, { delayMs: 0, intervalMs: 5000 })).rejects.toThrow();
  });
});
