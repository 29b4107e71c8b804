import { describe, expect, it, vi } from 'vitest';
import { gatewayInstant, type LedgerEntry, type PaymentOrder } from '@/lib/gateway';
import { buildActivityEntries, type ActivityEntry } from './activityEntries';
import {
  activityLogReducer,
  activityLogView,
  categoryOptions,
  initialActivityLogState,
  type ActivityLogAction,
  type ActivityLogState,
} from './activityLog';

// Counts the readings of event times; every reading still gives the real instant.
vi.mock('@/lib/gateway', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@/lib/gateway')>();
  return { ...actual, gatewayInstant: vi.fn(actual.gatewayInstant) };
});

const charges = (count: number, firstId = 1): LedgerEntry[] =>
  Array.from({ length: count }, (_, index) => ({
    id: firstId + index,
    delta: -1,
    reason: 'task_consume',
    created_at: new Date(Date.UTC(2025, 0, 1, 0, index)).toISOString(),
  }));

const orders: PaymentOrder[] = [
  {
    id: 1,
    status: 'paid',
    amount: 30,
    credits: 300,
    out_trade_no: 'VT2025ABC',
    platform_trade_no: 'ali-77',
    created_at: '2025-02-01T00:00:00',
    updated_at: '2025-02-01T00:00:00',
    paid_at: '2025-02-01T00:01:00',
  },
  {
    id: 2,
    status: 'pending',
    amount: 10,
    credits: 100,
    out_trade_no: 'VT2025XYZ',
    created_at: '2025-01-15T00:00:00',
    updated_at: '2025-01-15T00:00:00',
  },
];

const ledger: LedgerEntry[] = [
  { id: 10, delta: -5, reason: 'task_consume', task_id: 't-1', note: 'workflow:image_to_video', created_at: '2025-01-20T00:00:00' },
  { id: 11, delta: 5, reason: 'task_refund', task_id: 't-1', created_at: '2025-01-20T00:05:00' },
  { id: 12, delta: 20, reason: 'coupon_redeem', note: '优惠码兑换：VT-AB12', created_at: '2025-01-10T00:00:00' },
  { id: 13, delta: -3, reason: 'task_consume', task_id: 't-2', created_at: '2025-01-05T00:00:00' },
];

const mixed = buildActivityEntries(orders, ledger);

const state = (changes: Partial<ActivityLogState> = {}): ActivityLogState => ({ ...initialActivityLogState, ...changes });
const ids = (entries: readonly ActivityEntry[]) => entries.map((entry) => entry.id);

describe('the log view', () => {
  it('shows an empty log as page 1 of 1 with every count at 0', () => {
    expect(activityLogView([], state())).toEqual({
      total: 0,
      pages: 1,
      shownPage: 1,
      rows: [],
      counts: { success: 0, warning: 0, danger: 0, default: 0 },
    });
  });

  it.each([
    ['page 1 of 25 by 10', 25, { page: 1, pageSize: 10 }, 3, 1, 10],
    ['the last page holds the rest', 25, { page: 3, pageSize: 10 }, 3, 3, 5],
    ['a page past the end shows the last', 25, { page: 9, pageSize: 10 }, 3, 3, 5],
    ['50 per page', 25, { page: 1, pageSize: 50 }, 1, 1, 25],
    ['exactly two pages', 20, { page: 2, pageSize: 10 }, 2, 2, 10],
    ['20 per page', 41, { page: 3, pageSize: 20 }, 3, 3, 1],
  ])('%s', (_case, count, changes, pages, shownPage, rows) => {
    const view = activityLogView(buildActivityEntries([], charges(count)), state(changes));
    expect([view.pages, view.shownPage, view.rows.length, view.total]).toEqual([pages, shownPage, rows, count]);
  });

  it('pages in time order, newest first', () => {
    const view = activityLogView(buildActivityEntries([], charges(25)), state({ page: 3 }));
    expect(ids(view.rows)).toEqual(['ledger-5', 'ledger-4', 'ledger-3', 'ledger-2', 'ledger-1']);
  });

  it.each([
    ['nothing chosen', {}, ['order-1', 'ledger-11', 'ledger-10', 'order-2', 'ledger-12', 'ledger-13']],
    ['oldest first', { sort: 'asc' }, ['ledger-13', 'ledger-12', 'order-2', 'ledger-10', 'ledger-11', 'order-1']],
    ['orders', { source: 'order' }, ['order-1', 'order-2']],
    ['ledger entries', { source: 'ledger' }, ['ledger-11', 'ledger-10', 'ledger-12', 'ledger-13']],
    ['one event kind', { category: 'task_consume' }, ['ledger-10', 'ledger-13']],
    ['a pending order counts as cancelled', { category: 'cancelled' }, ['order-2']],
    ['no pending category exists', { category: 'pending' }, []],
    ['failures', { status: 'danger' }, ['ledger-10']],
    ['warnings', { status: 'warning' }, ['order-2']],
    ['plain records', { status: 'default' }, ['ledger-13']],
    ['successes', { status: 'success' }, ['order-1', 'ledger-11', 'ledger-12']],
    ['an order number in another case', { search: '  vt2025abc ' }, ['order-1']],
    ['a platform serial', { search: 'ALI-77' }, ['order-1']],
    ['an amount', { search: '￥10' }, ['order-2']],
    ['a workflow promise', { search: '动态视频' }, ['ledger-10']],
    ['a coupon code', { search: 'vt-ab12' }, ['ledger-12']],
    ['a reason code', { search: 'TASK_REFUND' }, ['ledger-11']],
    ['blank search', { search: '   ' }, ['order-1', 'ledger-11', 'ledger-10', 'order-2', 'ledger-12', 'ledger-13']],
    ['filters together', { source: 'ledger', status: 'success', search: '兑换' }, ['ledger-12']],
    ['filters that exclude each other', { source: 'order', category: 'task_consume' }, []],
  ] as [string, Partial<ActivityLogState>, string[]][])('filters by %s', (_case, changes, expected) => {
    expect(ids(activityLogView(mixed, state(changes)).rows)).toEqual(expected);
  });

  it('counts the tones of all kept events, not only the page shown', () => {
    const entries = buildActivityEntries(orders, [...ledger, ...charges(20, 100)]);
    const view = activityLogView(entries, state({ page: 2 }));
    expect(view.total).toBe(26);
    expect(view.rows).toHaveLength(10);
    expect(view.counts).toEqual({ success: 3, warning: 1, danger: 1, default: 21 });
  });

  it('keeps equal times in their order in both directions', () => {
    const sameTime = '2025-01-01T00:00:00';
    const entries = buildActivityEntries(
      [],
      [1, 2, 3].map((id) => ({ id, delta: -1, reason: 'task_consume', created_at: sameTime })),
    );
    expect(ids(activityLogView(entries, state({ sort: 'desc' })).rows)).toEqual(['ledger-1', 'ledger-2', 'ledger-3']);
    expect(ids(activityLogView(entries, state({ sort: 'asc' })).rows)).toEqual(['ledger-1', 'ledger-2', 'ledger-3']);
  });
});

describe('event options', () => {
  it('lists each category once, in first occurrence in the newest-first list', () => {
    expect(categoryOptions(mixed)).toEqual([
      { value: 'paid', label: '已到账' },
      { value: 'task_refund', label: '任务返还' },
      { value: 'task_consume', label: '任务扣减' },
      { value: 'cancelled', label: '已取消' },
      { value: 'coupon_redeem', label: '兑换码入账' },
    ]);
  });
});

describe('state changes', () => {
  const busy = state({ search: 'x', source: 'order', category: 'paid', status: 'success', sort: 'asc', page: 3, pageSize: 20, expanded: ['order-1'] });

  it.each([
    ['search', { type: 'search', text: 'vt' }, { search: 'vt' }],
    ['source', { type: 'source', value: 'ledger' }, { source: 'ledger' }],
    ['event', { type: 'category', value: 'task_consume' }, { category: 'task_consume' }],
    ['status', { type: 'status', value: 'danger' }, { status: 'danger' }],
    ['sort', { type: 'sort', value: 'desc' }, { sort: 'desc' }],
    ['page size', { type: 'page-size', value: 50 }, { pageSize: 50 }],
  ] as [string, ActivityLogAction, Partial<ActivityLogState>][])('choosing a %s returns to page 1 and keeps the rest', (_case, action, changed) => {
    expect(activityLogReducer(busy, action)).toEqual({ ...busy, ...changed, page: 1 });
  });

  it('clearing resets everything but the page size', () => {
    expect(activityLogReducer(busy, { type: 'clear' })).toEqual({ ...initialActivityLogState, pageSize: 20 });
  });

  it.each([
    ['back from the page shown', { type: 'previous-page', shownPage: 3 }, 2],
    ['never below 1', { type: 'previous-page', shownPage: 1 }, 1],
    ['on from the page shown, not the one stored', { type: 'next-page', shownPage: 1, pages: 4 }, 2],
    ['never past the last', { type: 'next-page', shownPage: 4, pages: 4 }, 4],
  ] as [string, ActivityLogAction, number][])('paging %s', (_case, action, page) => {
    expect(activityLogReducer(state({ page: 9 }), action).page).toBe(page);
  });

  it('a toggle opens and closes one row and leaves the others', () => {
    const opened = activityLogReducer(busy, { type: 'toggle', id: 'ledger-2' });
    expect(opened.expanded).toEqual(['order-1', 'ledger-2']);
    expect(activityLogReducer(opened, { type: 'toggle', id: 'order-1' }).expanded).toEqual(['ledger-2']);
  });
});

describe('reading event times', () => {
  it('reads each time once when the events are built, and not again when the view sorts them', () => {
    const readings = vi.mocked(gatewayInstant);
    readings.mockClear();
    const entries = buildActivityEntries(orders, charges(40));
    expect(readings).toHaveBeenCalledTimes(42);
    readings.mockClear();
    expect(ids(activityLogView(entries, state({ sort: 'asc', pageSize: 50 })).rows).slice(0, 2)).toEqual(['ledger-1', 'ledger-2']);
    activityLogView(entries, state({ sort: 'desc' }));
    expect(readings).not.toHaveBeenCalled();
  });
});
