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
  const timing = { delayMs: 5000, intervalMs: 5000 };
  const first = ok({ kind: 'changed', base: -1, version: 1, runs: [[-1, 2]], fresh: [task('a'), task('b', 'running')] });

  /**
   * A source over the host's reader, whose reads answer as scripted; each watch announces the
   * scripted changes and then ends with the scripted end.
   */
  function watched(reads: unknown[], watches: { changes: unknown[]; end: unknown }[]) {
    const stop = vi.fn(async () => null);
    const reader = new HostTaskListReader(async () => reads.shift(), {
      watch: async (_request, onChanged) => {
        const script = watches.shift();
        if (!script) return new Promise(() => {});
        for (const payload of script.changes) onChanged(payload);
        return script.end;
      },
      stop,
    });
    return { source: new TaskListSource(() => reader), stop };
  }

  it('builds each list a watch brings as a read builds it, in order, and a read after finds it unchanged', async () => {
    const { source, stop } = watched(
      [first, ok({ kind: 'unchanged', version: 3 })],
      [
        {
          changes: [
            changed({ kind: 'changed', base: 1, version: 2, runs: [[0, 1], [-1, 1]], fresh: [task('b')] }),
            changed({ kind: 'changed', base: 2, version: 3, runs: [[-1, 1], [0, 2]], fresh: [task('c', 'running')] }),
          ],
          end: { outcome: 'stopped' },
        },
      ],
    );
    const before = await source.list(account);
    const lists: TaskRecord[][] = [];
    expect(await source.watch(account, timing, (list) => lists.push(list))).toBe('stopped');
    expect(lists.map((list) => list.map((record) => `${record.id} ${record.status}`))).toEqual([
      ['a succeeded', 'b succeeded'],
      ['c running', 'a succeeded', 'b succeeded'],
    ]);
    expect(lists[0]?.[0]).toBe(before[0]);
    expect(lists[1]?.[1]).toBe(before[0]);
    expect(await source.list(account)).toBe(lists[1]);
    expect(stop).not.toHaveBeenCalled();
  });

  it.each<[string, unknown[], unknown, string, number]>([
    ['a failed or refused poll', [], { outcome: 'stale' }, 'stale', 0],
    ['an end that is no outcome', [], 'surprise', 'stale', 0],
    ['a stopped watch', [], { outcome: 'stopped' }, 'stopped', 0],
    // The host's list has moved past what this side can place: the watch is stopped and the page reads.
    ['a change of a list this side has no places for', [changed({ kind: 'changed', base: 7, version: 8, runs: [[-1, 1]], fresh: [task('c')] })], { outcome: 'stopped' }, 'stale', 1],
    ['a change announced without one', [{ outcome: 'changed', status: 200 }], { outcome: 'stopped' }, 'stale', 1],
  ])('ends with %s as a read of the page', async (_case, changes, end, expected, stops) => {
    const { source, stop } = watched([first], [{ changes, end }]);
    await source.list(account);
    const lists: unknown[] = [];
    expect(await source.watch(account, timing, (list) => lists.push(list))).toBe(expected);
    expect(lists).toEqual([]);
    expect(stop).toHaveBeenCalledTimes(stops);
  });

  it('hands on the changes before one it cannot place, and none after it', async () => {
    const { source, stop } = watched(
      [first],
      [
        {
          changes: [
            changed({ kind: 'changed', base: 1, version: 2, runs: [[0, 1], [-1, 1]], fresh: [task('b')] }),
            changed({ kind: 'changed', base: 7, version: 8, runs: [[-1, 1]], fresh: [task('c')] }),
            changed({ kind: 'changed', base: 2, version: 3, runs: [[-1, 1], [0, 2]], fresh: [task('d')] }),
          ],
          end: { outcome: 'stopped' },
        },
      ],
    );
    await source.list(account);
    const lists: TaskRecord[][] = [];
    expect(await source.watch(account, timing, (list) => lists.push(list))).toBe('stale');
    expect(lists.map((list) => list.map((record) => record.id))).toEqual([['a', 'b']]);
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it('stops the watch that waits by its id, and only that one', async () => {
    const { source, stop } = watched([], []);
    void source.watch(account, timing, () => {});
    await Promise.resolve();
    source.stopWatching();
    source.stopWatching();
    expect(stop).toHaveBeenCalledTimes(1);
    expect(stop.mock.calls[0]).toEqual([expect.stringMatching(/^\d+$/)]);
  });

  it('cannot watch where the list is not read by the host', async () => {
    const source = new TaskListSource(() => null);
    expect(source.canWatch()).toBe(false);
    await expect(source.watch(account, timing, () => {})).rejects.toThrow();
  });
});
