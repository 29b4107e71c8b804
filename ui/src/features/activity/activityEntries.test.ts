import { describe, expect, it } from 'vitest';
import type { LedgerEntry, PaymentOrder } from '@/lib/gateway';
import {
  buildActivityEntries,
  couponCodeFromNote,
  ledgerNoteText,
  ledgerReasonLabel,
  orderStatusLabel,
  type ActivityEntry,
} from './activityEntries';

const order = (fields: Partial<PaymentOrder> = {}): PaymentOrder => ({
  id: 7,
  status: 'paid',
  amount: 30,
  credits: 300,
  out_trade_no: 'VT2025ABC',
  platform_trade_no: null,
  package_snapshot: { name: '进阶包' },
  created_at: '2025-03-07T01:00:00',
  updated_at: '2025-03-07T01:02:00',
  paid_at: '2025-03-07T01:03:00',
  ...fields,
});

const entry = (fields: Partial<LedgerEntry> = {}): LedgerEntry => ({
  id: 1,
  delta: -5,
  reason: 'task_consume',
  note: null,
  task_id: null,
  actor_type: null,
  actor_id: null,
  payment_order_id: null,
  created_at: '2025-03-07T02:00:00',
  ...fields,
});

const only = (orders: PaymentOrder[], ledger: LedgerEntry[]): ActivityEntry => {
  const [event, ...rest] = buildActivityEntries(orders, ledger);
  expect(rest).toEqual([]);
  if (!event) throw new Error('no event');
  return event;
};

describe('label tables', () => {
  it.each([
    ['paid', '已到账'],
    ['failed', '支付失败'],
    ['cancelled', '已取消'],
    ['expired', '已过期'],
    ['refunding', 'refunding'],
    ['constructor', 'constructor'],
  ])('order status %s reads %s', (status, label) => {
    expect(orderStatusLabel(status)).toBe(label);
  });

  it.each([
    ['task_consume', '任务扣减'],
    ['task_refund', '任务返还'],
    ['admin_adjust', '后台调整'],
    ['recharge', '充值到账'],
    ['payment', '充值到账'],
    ['coupon_redeem', '兑换码入账'],
    ['bonus_grant', 'bonus_grant'],
    ['__proto__', '__proto__'],
  ])('ledger reason %s reads %s', (reason, label) => {
    expect(ledgerReasonLabel(reason)).toBe(label);
  });
});

describe('ledger notes', () => {
  it.each([
    ['no note', null, '系统记录'],
    ['an empty note', '', '系统记录'],
    ['a known workflow', 'workflow:image_to_video', '工作流：将单张图片延展为动态视频片段。'],
    ['an unknown workflow', 'workflow:mystery_flow', '工作流：mystery_flow'],
    ['a refund reference', 'task_refund:t-42', '返还积分：t-42'],
    ['a coupon code', '优惠码兑换： VT-AB12-CD34 ', '兑换码：VT-AB12-CD34'],
    ['a coupon note without a code', '优惠码兑换：', '优惠码兑换：'],
    ['a coupon note of blanks', '优惠码兑换：   ', '优惠码兑换：   '],
    ['any other note', '人工补偿', '人工补偿'],
  ])('%s', (_case, note, text) => {
    expect(ledgerNoteText(note)).toBe(text);
  });

  it.each([
    ['优惠码兑换：VT-1', 'VT-1'],
    ['优惠码兑换：  VT-2  ', 'VT-2'],
    ['优惠码兑换：', null],
    ['优惠码兑换：  ', null],
    ['优惠码兑换:VT-3', null],
    ['兑换 优惠码兑换：VT-4', null],
    [null, null],
  ])('coupon code of %j is %j', (note, code) => {
    expect(couponCodeFromNote(note)).toBe(code);
  });
});

describe('order events', () => {
  it('a paid order that a ledger entry settles is shown only as that entry', () => {
    const events = buildActivityEntries(
      [order({ id: 7 })],
      [entry({ id: 3, delta: 300, reason: 'payment', payment_order_id: '7' })],
    );
    expect(events.map((event) => event.id)).toEqual(['ledger-3']);
  });

  it('a paid order that no entry settles is credited', () => {
    const event = only([order({ platform_trade_no: 'ALI-99' })], []);
    expect(event).toEqual({
      id: 'order-7',
      title: '进阶包 到账',
      value: '+300',
      time: '2025-03-07T01:03:00',
      instant: Date.UTC(2025, 2, 7, 1, 3),
      timeDetail: '已完成支付',
      tone: 'success',
      source: 'order',
      sourceLabel: '充值订单',
      sourceDetail: '单号 VT2025ABC',
      categoryKey: 'paid',
      categoryLabel: '已到账',
      statusDetail: '300 积分',
      searchableText: '进阶包 到账 ￥30 · 300 积分 已到账 VT2025ABC ALI-99',
      expandedLines: [
        '订单状态：已到账',
        '订单金额：￥30',
        '积分数量：300',
        '商户订单号：VT2025ABC',
        '平台流水号：ALI-99',
        '创建时间：2025-03-07T01:00:00',
        '更新时间：2025-03-07T01:02:00',
      ],
    });
  });

  it('a settled unpaid order is still shown: only paid orders are stood for by their entry', () => {
    const events = buildActivityEntries([order({ status: 'failed', paid_at: null })], [entry({ payment_order_id: 7 })]);
    expect(events.map((event) => event.id)).toEqual(['ledger-1', 'order-7']);
  });

  it('a pending order reads as cancelled, closed and a warning', () => {
    const event = only([order({ status: 'pending', paid_at: null, package_snapshot: null, out_trade_no: '' })], []);
    expect(event).toMatchObject({
      title: '充值订单 已取消',
      value: '已取消',
      time: '2025-03-07T01:02:00',
      timeDetail: '订单已关闭',
      tone: 'warning',
      sourceDetail: '充值请求记录',
      categoryKey: 'cancelled',
      categoryLabel: '已取消',
      searchableText: '充值订单 已取消 ￥30 · 300 积分 已取消  ',
    });
    expect(event.expandedLines).toEqual([
      '订单状态：已取消',
      '订单金额：￥30',
      '积分数量：300',
      '创建时间：2025-03-07T01:00:00',
      '更新时间：2025-03-07T01:02:00',
    ]);
  });

  it.each([
    ['an unknown status', { status: 'refunding' }, '进阶包 refunding', 'refunding'],
    ['a blank package name', { status: 'expired', package_snapshot: { name: '  ' } }, '充值订单 已过期', '已过期'],
    ['a package without a name', { status: 'failed', package_snapshot: {} }, '充值订单 支付失败', '支付失败'],
  ])('%s', (_case, fields, title, value) => {
    const event = only([order({ paid_at: null, ...fields })], []);
    expect(event.title).toBe(title);
    expect(event.value).toBe(value);
    expect(event.tone).toBe('warning');
  });

  it.each([
    ['paid_at first', {}, '2025-03-07T01:03:00'],
    ['then updated_at', { paid_at: null }, '2025-03-07T01:02:00'],
    ['then created_at', { paid_at: null, updated_at: '' }, '2025-03-07T01:00:00'],
  ])('its time: %s', (_case, fields, time) => {
    expect(only([order(fields)], []).time).toBe(time);
  });
});

describe('ledger events', () => {
  it('a charge whose task was refunded is a failure; the refund is a credit', () => {
    const events = buildActivityEntries(
      [],
      [
        entry({ id: 1, delta: -5, task_id: 't-9', note: 'workflow:image_to_video', created_at: '2025-03-07T02:00:00' }),
        entry({ id: 2, delta: 5, reason: 'task_refund', task_id: 't-9', note: 'task_refund:t-9', created_at: '2025-03-07T02:10:00' }),
      ],
    );
    expect(events.map((event) => [event.id, event.title, event.tone, event.timeDetail, event.statusDetail, event.value])).toEqual([
      ['ledger-2', '任务返还', 'success', '账本入账', '积分返还完成', '+5'],
      ['ledger-1', '任务扣减', 'danger', '账本失败返还', '任务失败，积分已返还', '-5'],
    ]);
  });

  it.each([
    ['a charge whose task was not refunded', { task_id: 't-1' }, 'default', '账本扣减', '积分已扣减'],
    ['a charge without a task', {}, 'default', '账本扣减', '积分已扣减'],
    ['a zero adjustment', { reason: 'admin_adjust', delta: 0 }, 'default', '账本扣减', '积分已扣减'],
    ['a staff credit', { reason: 'admin_adjust', delta: 50 }, 'success', '账本入账', '积分返还完成'],
  ])('%s', (_case, fields, tone, timeDetail, statusDetail) => {
    const refundOfAnother = entry({ id: 99, reason: 'task_refund', delta: 5, task_id: 't-2', created_at: '2025-01-01T00:00:00' });
    const event = buildActivityEntries([], [entry({ id: 1, ...fields }), refundOfAnother]).find((item) => item.id === 'ledger-1');
    expect(event).toMatchObject({ tone, timeDetail, statusDetail });
  });

  it('refunds and charges match however the task id is typed', () => {
    const events = buildActivityEntries(
      [],
      [entry({ id: 1, task_id: 42 }), entry({ id: 2, reason: 'task_refund', delta: 5, task_id: '42' })],
    );
    expect(events.find((event) => event.id === 'ledger-1')?.tone).toBe('danger');
  });

  it.each([
    ['a coupon with a code', { reason: 'coupon_redeem', delta: 20, note: '优惠码兑换：VT-AB12', task_id: 't-1' }, '兑换码 VT-AB12', '兑换码：VT-AB12'],
    ['a coupon without a code', { reason: 'coupon_redeem', delta: 20, note: '优惠码兑换：' }, '兑换码入账', '优惠码兑换：'],
    ['a task', { task_id: 't-1', actor_id: 'u-1' }, '任务 t-1', '系统记录'],
    ['an actor', { reason: 'admin_adjust', actor_id: 0 }, '对象 0', '系统记录'],
    ['nothing to name', { reason: 'admin_adjust' }, '系统账本记录', '系统记录'],
  ])('source detail and note of %s', (_case, fields, sourceDetail, noteText) => {
    const event = only([], [entry(fields)]);
    expect(event.sourceDetail).toBe(sourceDetail);
    expect(event.searchableText.startsWith(`${event.title} ${noteText} `)).toBe(true);
  });

  it('spells out every present detail', () => {
    const event = only(
      [],
      [entry({ reason: 'coupon_redeem', delta: 20, note: '优惠码兑换：VT-1', task_id: 't-1', actor_type: 'user', actor_id: 'u-3' })],
    );
    expect(event.searchableText).toBe('兑换码入账 兑换码：VT-1 coupon_redeem 优惠码兑换：VT-1 user u-3');
    expect(event.expandedLines).toEqual([
      '记录时间：2025-03-07T02:00:00',
      '变动值：20',
      '来源：user',
      '任务 ID：t-1',
      '关联对象：u-3',
      '原始说明：优惠码兑换：VT-1',
    ]);
  });

  it('leaves out the absent details and names the system as the source', () => {
    const event = only([], [entry({ delta: -3 })]);
    expect(event.searchableText).toBe('任务扣减 系统记录 task_consume   ');
    expect(event.expandedLines).toEqual(['记录时间：2025-03-07T02:00:00', '变动值：-3', '来源：system']);
  });

  it('shows an unknown reason as received', () => {
    expect(only([], [entry({ reason: 'bonus_grant', delta: 3 })])).toMatchObject({
      title: 'bonus_grant',
      categoryKey: 'bonus_grant',
      categoryLabel: 'bonus_grant',
    });
  });
});

describe('event order', () => {
  it('is newest first across both sources, equal times keeping orders before entries', () => {
    const events = buildActivityEntries(
      [
        order({ id: 1, status: 'failed', paid_at: null, updated_at: '2025-03-07T01:00:00' }),
        order({ id: 2, status: 'expired', paid_at: null, updated_at: '2025-03-07T09:00:00+08:00' }),
      ],
      [
        entry({ id: 3, created_at: '2025-03-07T01:00:00Z' }),
        entry({ id: 4, created_at: '2025-03-08T00:00:00' }),
        entry({ id: 5, created_at: '2025-03-06T23:59:59' }),
      ],
    );
    expect(events.map((event) => event.id)).toEqual(['ledger-4', 'order-1', 'order-2', 'ledger-3', 'ledger-5']);
  });

  it('puts times that cannot be read last', () => {
    const events = buildActivityEntries([], [entry({ id: 1, created_at: 'soon' }), entry({ id: 2 }), entry({ id: 3, created_at: '2024-01-01T00:00:00' })]);
    expect(events.map((event) => event.id)).toEqual(['ledger-2', 'ledger-3', 'ledger-1']);
  });
});
