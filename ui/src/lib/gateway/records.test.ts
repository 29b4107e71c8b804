import { describe, expect, it } from 'vitest';
import { creditCapacity, normalizeOrder, readLedger, readPackageList, readPaymentOrderList, readTaskList, readUserProfile } from './records';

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

// Every wrong JSON type a member can arrive as; each case leaves out the one type the member may have.
const wrongValues: readonly [string, unknown][] = [
  ['an object', { nested: 1 }],
  ['a list', [1]],
  ['a number', 7],
  ['a text', 'x'],
  ['a boolean', true],
  ['null', null],
];
const kindOf = (value: unknown): string =>
  value === null ? 'null' : Array.isArray(value) ? 'list' : typeof value === 'object' ? 'object' : typeof value;

type Reader = (value: unknown) => unknown;
const one = (read: (value: unknown) => unknown[]): Reader => (value) => read([value])[0] ?? null;

// record name, reader, a good record, member, the member's own JSON kinds, what its absence reads as
const members: [string, Reader, Record<string, unknown>, string, readonly string[], unknown][] = [];
const profile = { user_id: 'u-1', username: 'lin', email: 'lin@example.cn', status: 'active', credit_balance: 80, active_tasks: 1 };
const task = {
  id: 't-1',
  workflow_key: 'wf',
  status: 'queued',
  queue_ahead_count: 2,
  queue_position: 3,
  result_asset: { kind: 'image', mime_type: 'image/png', file_name: 'a.png' },
  params_json: { prompt: 'p' },
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-02T00:00:00Z',
};
const pack = { id: 1, name: '基础', credits: 100, bonus_credits: 10, price: 9.9, description: '说明', is_enabled: true, sort_order: 2 };
const order = {
  id: 'o-1',
  status: 'paid',
  pay_url: 'https://pay.example/1',
  amount: 30,
  credits: 300,
  out_trade_no: 'VT1',
  platform_trade_no: 'P1',
  package_snapshot: { name: '基础' },
  created_at: '2025-01-01T00:00:00Z',
  updated_at: '2025-01-01T00:01:00Z',
  paid_at: '2025-01-01T00:02:00Z',
};
const entry = {
  id: 5,
  delta: -3,
  reason: 'task_consume',
  note: 'workflow:wf',
  task_id: 't-1',
  actor_type: 'user',
  actor_id: 9,
  payment_order_id: 'o-1',
  created_at: '2025-01-01T00:00:00Z',
};
const missing = (
  record: string,
  read: Reader,
  good: Record<string, unknown>,
  table: Record<string, [readonly string[], unknown]>,
) => {
  for (const [name, [kinds, absent]] of Object.entries(table)) members.push([record, read, good, name, kinds, absent]);
};
missing('profile', readUserProfile, profile, {
  user_id: [['string', 'number'], ''],
  username: [['string'], '-'],
  email: [['string'], '-'],
  status: [['string'], null],
  credit_balance: [['number'], null],
  active_tasks: [['number'], null],
});
missing('task', one(readTaskList), task, {
  workflow_key: [['string'], '-'],
  status: [['string'], '-'],
  queue_ahead_count: [['number'], null],
  queue_position: [['number'], null],
  result_asset: [['object'], null],
  params_json: [['object'], {}],
  created_at: [['string'], null],
  updated_at: [['string'], null],
});
missing('package', one(readPackageList), pack, {
  name: [['string'], '-'],
  credits: [['number'], null],
  bonus_credits: [['number'], null],
  price: [['number'], null],
  description: [['string'], null],
  is_enabled: [['boolean'], false],
  sort_order: [['number'], null],
});
missing('order', one(readPaymentOrderList), order, {
  status: [['string'], '-'],
  pay_url: [['string'], null],
  amount: [['number'], null],
  credits: [['number'], null],
  out_trade_no: [['string'], ''],
  platform_trade_no: [['string'], null],
  package_snapshot: [['object'], null],
  created_at: [['string'], null],
  updated_at: [['string'], null],
  paid_at: [['string'], null],
});
missing('ledger entry', one(readLedger), entry, {
  delta: [['number'], null],
  reason: [['string'], '-'],
  note: [['string'], null],
  task_id: [['string', 'number'], null],
  actor_type: [['string'], null],
  actor_id: [['string', 'number'], null],
  payment_order_id: [['string', 'number'], null],
  created_at: [['string'], null],
});

const oddCases = members.flatMap(([record, read, good, name, kinds, absent]) =>
  wrongValues
    .filter(([, value]) => !kinds.includes(kindOf(value)))
    .map(([label, value]) => [`${record} ${name} as ${label}`, read, good, name, value, absent] as const),
);

describe('reading gateway records', () => {
  it.each(oddCases)('%s reads as missing, the rest as sent', (_case, read, good, name, value, absent) => {
    const rest = Object.fromEntries(Object.entries(good).filter(([key]) => key !== name));
    const read1 = read({ ...good, [name]: value }) as Record<string, unknown>;
    const read2 = read(rest) as Record<string, unknown>;
    expect(read1[name]).toEqual(absent);
    expect(read2[name]).toEqual(absent);
    for (const key of Object.keys(rest)) expect(read1[key]).toEqual(good[key]);
  });

  it.each([
    ['tasks', readTaskList, task],
    ['packages', readPackageList, pack],
    ['orders', readPaymentOrderList, order],
    ['ledger entries', readLedger, entry],
  ] as const)('%s without a usable id are left out, as is what is no record', (_case, read, good) => {
    const withId = (id: unknown) => ({ ...good, id });
    const list = read([withId(undefined), withId(''), withId({}), withId([]), withId(true), withId(null), 1, 'x', null, [], good]);
    expect(list).toHaveLength(1);
    expect(read({ ...good })).toEqual([]);
    expect(read(null)).toEqual([]);
  });

  it('a task id must be text; other identifiers may be numbers', () => {
    expect(readTaskList([{ ...task, id: 7 }])).toEqual([]);
    expect(readLedger([{ ...entry, id: 0 }])[0]?.id).toBe(0);
  });

  it('a result file\'s members that are not text read as empty, so their own rules apply', () => {
    const [read] = readTaskList([{ ...task, result_asset: { kind: 1, mime_type: {}, file_name: [] } }]);
    expect(read?.result_asset).toEqual({ kind: '', mime_type: '', file_name: '' });
  });

  it('keeps parameters and a result value of any type, with parameter names read as plain entries', () => {
    const params = JSON.parse('{"__proto__": "x", "prompt": 1}') as unknown;
    const [read] = readTaskList([{ ...task, params_json: params, result_payload: [0] }]);
    expect(Object.getPrototypeOf(read?.params_json)).toBeNull();
    expect(read?.params_json.__proto__).toBe('x');
    expect(read?.result_payload).toEqual([0]);
  });

  it('a profile that is no object is not read', () => {
    expect(readUserProfile([profile])).toBeNull();
    expect(readUserProfile('x')).toBeNull();
  });
});
