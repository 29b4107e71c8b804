import { describe, expect, it } from 'vitest';
import { readTaskList, type TaskRecord } from '../records';
import { TaskListReader, applyTaskListChange, type TaskListChange } from './reader';

const bytes = (text: string): ArrayBuffer => new TextEncoder().encode(text).buffer as ArrayBuffer;
const list = (items: unknown[]): string => JSON.stringify(items);

const task = (id: string, status = 'succeeded', prompt = `提示 ${id}`) => ({
  id,
  workflow_key: 'text_to_image',
  status,
  params_json: { prompt },
  result_asset: { kind: 'image', mime_type: 'image/png', file_name: `${id}.png` },
  created_at: '2025-03-07T01:05:03Z',
  updated_at: '2025-03-07T01:05:03Z',
});

/** Reads answers in turn as the page does: each change applied to the list the one before left. */
function poller(options: { crossThread?: boolean } = {}) {
  const reader = new TaskListReader();
  let current: TaskRecord[] = [];
  let version = 0;
  return {
    read(text: string | ArrayBuffer, full = false): { list: TaskRecord[]; change: TaskListChange } {
      const read = reader.read(typeof text === 'string' ? bytes(text) : text, full);
      const change = options.crossThread ? structuredClone(read) : read;
      if (change.kind === 'changed') {
        expect(change.base === -1 || change.base === version).toBe(true);
        current = applyTaskListChange(current, change);
        version = change.version;
      } else {
        expect(change.version).toBe(version);
      }
      return { list: current, change };
    },
  };
}

describe('reading successive task lists', () => {
  const a = task('a');
  const b = task('b');
  const c = task('c');
  // For each record of the second list: the record of the first it must be, or 'new'.
  it.each<[string, unknown[], string, (number | 'new')[]]>([
    ['the same bytes', [a, b, c], list([a, b, c]), [0, 1, 2]],
    ['the same records, other spacing', [a, b, c], JSON.stringify([a, b, c], null, 2), [0, 1, 2]],
    ['one task changed', [a, b, c], list([a, task('b', 'failed'), c]), [0, 'new', 2]],
    ['one task added in front', [a, b, c], list([task('d', 'queued'), a, b, c]), ['new', 0, 1, 2]],
    ['one task removed', [a, b, c], list([a, c]), [0, 2]],
    ['reordered', [a, b, c], list([c, a, b]), [2, 0, 1]],
    ['a record the decoder cannot read comes and goes', [a, { status: 'x' }, b], list([a, 7, b, null]), [0, 1]],
    ['two records alike keep one place each', [a, a, b], list([b, a, a]), [2, 0, 1]],
    ['an answer that is no list', [a, b], JSON.stringify({ items: [a] }), []],
  ])('%s', (_case, first, second, expected) => {
    const polls = poller();
    const before = polls.read(list(first)).list;
    const { list: after, change } = polls.read(second);
    // Whatever is reused, the list is what reading the answer whole gives.
    expect(after).toEqual(readTaskList(JSON.parse(second)));
    expect(after).toHaveLength(expected.length);
    expected.forEach((place, index) => {
      if (place === 'new') expect(before).not.toContain(after[index]);
      else expect(after[index]).toBe(before[place]);
    });
    // Nothing new and nothing moved is no change at all: the very same list.
    const unchanged = expected.length === before.length && expected.every((place, index) => place === index);
    expect(change.kind).toBe(unchanged ? 'unchanged' : 'changed');
    if (unchanged) expect(after).toBe(before);
  });

  it('carries only the new records, and leaves out what the decoder cannot read', () => {
    const polls = poller();
    const first = polls.read(list([task('a'), { id: '' }, task('b')]));
    expect(first.change).toMatchObject({ kind: 'changed', base: -1, fresh: [{ id: 'a' }, { id: 'b' }] });
    expect(first.list.map((record) => record.id)).toEqual(['a', 'b']);
    const second = polls.read(list([task('a'), { id: '' }, task('b', 'failed')]));
    expect(second.change).toMatchObject({ kind: 'changed', base: 1, version: 2, fresh: [{ id: 'b', status: 'failed' }] });
    expect(Array.from((second.change as { from: Int32Array }).from)).toEqual([0, -1]);
  });

  it('reads an answer whole when asked to, reusing nothing', () => {
    const polls = poller();
    const before = polls.read(list([task('a')])).list;
    const { list: after, change } = polls.read(list([task('a')]), true);
    expect(change).toMatchObject({ kind: 'changed', base: -1 });
    expect(after).toEqual(before);
    expect(after[0]).not.toBe(before[0]);
  });

  it('forgets an answer that is not JSON, so it fails each time and the next good one compares with the last good one', () => {
    const polls = poller();
    const before = polls.read(list([task('a')])).list;
    expect(() => polls.read('<html>')).toThrow(SyntaxError);
    expect(() => polls.read('<html>')).toThrow(SyntaxError);
    expect(polls.read(list([task('a')])).list).toBe(before);
  });

  it('decodes text as the fetch text reader would: a byte order mark dropped, broken UTF-8 replaced', () => {
    const withMark = new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode(list([task('雨')]))]);
    expect(poller().read(withMark.buffer).list).toEqual(readTaskList([task('雨')]));
    const broken = new TextEncoder().encode(list([task('a', 'succeeded', 'X')]));
    broken[broken.indexOf(0x58)] = 0xff;
    expect(poller().read(broken.buffer as ArrayBuffer).list[0]?.params_json.prompt).toBe('\ufffd');
  });

  it('keeps parameters free of inherited members after crossing a thread', () => {
    const polls = poller({ crossThread: true });
    const [record] = polls.read(list([{ ...task('a'), params_json: { prompt: '夜', ['__proto__']: 'x' } }])).list;
    expect(Object.getPrototypeOf(record?.params_json)).toBeNull();
    expect(record?.params_json.constructor).toBeUndefined();
    expect(Object.keys(record?.params_json ?? {})).toEqual(['prompt', '__proto__']);
  });
});
