import { findWorkflowCopy } from '@/lib/catalog';
import { gatewayInstant, missingText, normalizeOrder, type Identifier, type LedgerEntry, type PaymentOrder } from '@/lib/gateway';
import { dictionary, lookup } from '@/lib/dictionary';
import type { Tone } from '@/shared';

export type ActivitySource = 'order' | 'ledger';

export interface ActivityEntry {
  id: string;
  title: string;
  value: string;
  time: string;
  /** `time` read once as milliseconds since the epoch (NaN when unreadable), for sorting. */
  instant: number;
  timeDetail: string;
  tone: Tone;
  source: ActivitySource;
  sourceLabel: string;
  sourceDetail: string;
  categoryKey: string;
  categoryLabel: string;
  statusDetail: string;
  searchableText: string;
  expandedLines: string[];
}

export const orderSourceLabel = '充值订单';
export const ledgerSourceLabel = '积分流水';

const orderStatusLabels = dictionary<string>([
  ['paid', '已到账'],
  ['failed', '支付失败'],
  ['cancelled', '已取消'],
  ['expired', '已过期'],
]);

const ledgerReasonLabels = dictionary<string>([
  ['task_consume', '任务扣减'],
  ['task_refund', '任务返还'],
  ['admin_adjust', '后台调整'],
  ['recharge', '充值到账'],
  ['payment', '充值到账'],
  ['coupon_redeem', '兑换码入账'],
]);

/** Unknown statuses are shown as the gateway sent them. */
export const orderStatusLabel = (status: string): string => lookup(orderStatusLabels, status) ?? status;

/** Unknown reasons are shown as the gateway sent them. */
export const ledgerReasonLabel = (reason: string): string => lookup(ledgerReasonLabels, reason) ?? reason;

const couponPrefix = '优惠码兑换：';
const workflowPrefix = 'workflow:';
const refundPrefix = 'task_refund:';

/** The code of a coupon redemption note, or null when the note names none. */
export function couponCodeFromNote(note: string | null | undefined): string | null {
  if (!note?.startsWith(couponPrefix)) return null;
  return note.slice(couponPrefix.length).trim() || null;
}

/** A ledger note in words. */
export function ledgerNoteText(note: string | null | undefined): string {
  if (!note) return '系统记录';
  if (note.startsWith(workflowPrefix)) {
    const workflowKey = note.slice(workflowPrefix.length);
    return `工作流：${findWorkflowCopy(workflowKey)?.promise ?? workflowKey}`;
  }
  if (note.startsWith(refundPrefix)) return `返还积分：${note.slice(refundPrefix.length)}`;
  const code = couponCodeFromNote(note);
  if (code !== null) return `兑换码：${code}`;
  return note;
}

const present = (value: Identifier | null | undefined): value is Identifier =>
  value !== null && value !== undefined && String(value) !== '';

const textOf = (value: Identifier | null | undefined): string => (present(value) ? String(value) : '');

// Amounts and timestamps the gateway left out show the missing-text mark where a sentence needs them.
const figure = (value: number | null): string => (value === null ? missingText : String(value));
const timeText = (value: string | null | undefined): string => value ?? missingText;

function orderEntry(order: PaymentOrder): ActivityEntry {
  const time = [order.paid_at, order.updated_at, order.created_at].find((candidate) => typeof candidate === 'string' && candidate !== '') ?? '';
  const label = orderStatusLabel(order.status);
  const paid = order.status === 'paid';
  const snapshotName = order.package_snapshot?.name;
  const name = typeof snapshotName === 'string' && snapshotName.trim() !== '' ? snapshotName : orderSourceLabel;
  const title = `${name} ${paid ? '到账' : label}`;
  const outTradeNo = textOf(order.out_trade_no);
  const platformTradeNo = textOf(order.platform_trade_no);
  return {
    id: `order-${order.id}`,
    title,
    value: paid ? (order.credits === null ? missingText : `+${order.credits}`) : label,
    time,
    instant: gatewayInstant(time),
    timeDetail: paid ? '已完成支付' : '订单已关闭',
    tone: paid ? 'success' : 'warning',
    source: 'order',
    sourceLabel: orderSourceLabel,
    sourceDetail: outTradeNo ? `单号 ${outTradeNo}` : '充值请求记录',
    categoryKey: order.status,
    categoryLabel: label,
    statusDetail: `${figure(order.credits)} 积分`,
    searchableText: [title, `￥${figure(order.amount)} · ${figure(order.credits)} 积分`, label, outTradeNo, platformTradeNo].join(' '),
    expandedLines: [
      `订单状态：${label}`,
      `订单金额：￥${figure(order.amount)}`,
      `积分数量：${figure(order.credits)}`,
      ...(outTradeNo ? [`商户订单号：${outTradeNo}`] : []),
      ...(platformTradeNo ? [`平台流水号：${platformTradeNo}`] : []),
      `创建时间：${timeText(order.created_at)}`,
      `更新时间：${timeText(order.updated_at)}`,
    ],
  };
}

function ledgerEntry(entry: LedgerEntry, refunded: ReadonlySet<string>): ActivityEntry {
  const label = ledgerReasonLabel(entry.reason);
  const noteText = ledgerNoteText(entry.note);
  const delta = entry.delta;
  const credited = delta !== null && delta > 0;
  const failed = entry.reason === 'task_consume' && delta !== null && delta < 0 && present(entry.task_id) && refunded.has(String(entry.task_id));
  let sourceDetail: string;
  if (entry.reason === 'coupon_redeem') {
    const code = couponCodeFromNote(entry.note);
    sourceDetail = code === null ? '兑换码入账' : `兑换码 ${code}`;
  } else if (present(entry.task_id)) {
    sourceDetail = `任务 ${entry.task_id}`;
  } else if (present(entry.actor_id)) {
    sourceDetail = `对象 ${entry.actor_id}`;
  } else {
    sourceDetail = '系统账本记录';
  }
  return {
    id: `ledger-${entry.id}`,
    title: label,
    value: credited ? `+${delta}` : figure(delta),
    time: entry.created_at ?? '',
    instant: gatewayInstant(entry.created_at),
    timeDetail: credited ? '账本入账' : failed ? '账本失败返还' : '账本扣减',
    tone: credited ? 'success' : failed ? 'danger' : 'default',
    source: 'ledger',
    sourceLabel: ledgerSourceLabel,
    sourceDetail,
    categoryKey: entry.reason,
    categoryLabel: label,
    statusDetail: credited ? '积分返还完成' : failed ? '任务失败，积分已返还' : '积分已扣减',
    searchableText: [label, noteText, entry.reason, entry.note ?? '', entry.actor_type ?? '', textOf(entry.actor_id)].join(' '),
    expandedLines: [
      `记录时间：${timeText(entry.created_at)}`,
      `变动值：${figure(delta)}`,
      `来源：${entry.actor_type || 'system'}`,
      ...(present(entry.task_id) ? [`任务 ID：${entry.task_id}`] : []),
      ...(present(entry.actor_id) ? [`关联对象：${entry.actor_id}`] : []),
      ...(entry.note ? [`原始说明：${entry.note}`] : []),
    ],
  };
}

/**
 * Compares two events by their instants, read once when the events were built. Times that cannot
 * be read as a date go last in either direction, so a malformed record never pushes the real ones
 * off the first page.
 */
export function compareTimes(a: Pick<ActivityEntry, 'instant'>, b: Pick<ActivityEntry, 'instant'>, direction: 'asc' | 'desc'): number {
  const left = a.instant;
  const right = b.instant;
  const leftReadable = !Number.isNaN(left);
  const rightReadable = !Number.isNaN(right);
  if (!leftReadable || !rightReadable) return Number(rightReadable) - Number(leftReadable) || 0;
  return direction === 'desc' ? right - left : left - right;
}

/**
 * One event per shown order or ledger entry, newest first. A paid order that a ledger entry
 * settles is left out: the entry already stands for it.
 */
export function buildActivityEntries(orders: readonly PaymentOrder[], ledger: readonly LedgerEntry[]): ActivityEntry[] {
  const refunded = new Set<string>();
  const settled = new Set<string>();
  for (const entry of ledger) {
    if (entry.reason === 'task_refund' && present(entry.task_id)) refunded.add(String(entry.task_id));
    if (present(entry.payment_order_id)) settled.add(String(entry.payment_order_id));
  }
  const orderEvents = orders
    .map((order) => normalizeOrder(order))
    .filter((order) => !(order.status === 'paid' && settled.has(String(order.id))))
    .map(orderEntry);
  const ledgerEvents = ledger.map((entry) => ledgerEntry(entry, refunded));
  return [...orderEvents, ...ledgerEvents].sort((a, b) => compareTimes(a, b, 'desc'));
}
