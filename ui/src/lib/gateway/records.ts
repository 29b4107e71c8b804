import { dictionary, type Dictionary } from '@/lib/dictionary';

/** Identifiers other than a task's are opaque: shown, sent and put into paths as they come. */
export type Identifier = string | number;

// Records are read here into the shapes the pages rely on, so that no answer of any shape reaches
// a page as something it cannot render. A member of the wrong JSON type is read as if it were
// missing. A missing text that a page shows without a rule of its own reads as "-", the mark
// `formatGatewayTime` shows for no time; one whose emptiness means something reads as "". A
// missing number is null (no figure is shown), a missing timestamp null, and a list element
// without a usable id is left out.

/** What a text shows when the gateway left it out. */
export const missingText = '-';

export interface UserProfile {
  user_id: Identifier;
  username: string;
  email: string;
  status?: string | null;
  credit_balance: number | null;
  active_tasks: number | null;
}

export type ResultKind = 'image' | 'video' | 'audio' | 'json' | 'binary';

export interface ResultAsset {
  kind: ResultKind | string;
  mime_type: string;
  file_name: string;
}

export interface TaskRecord {
  id: string;
  workflow_key: string;
  status: string;
  queue_ahead_count?: number | null;
  queue_position?: number | null;
  result_asset?: ResultAsset | null;
  result_payload?: unknown;
  params_json: Dictionary<unknown>;
  created_at: string | null;
  updated_at: string | null;
}

/** The body of a task creation: parameters and asset bindings as the submission mapping built them. */
export interface TaskCreateRequest {
  workflow_key: string;
  params: Record<string, string>;
  asset_bindings: Record<string, Identifier>;
}

export interface AssetRecord {
  id: Identifier;
  file_name: string;
}

export interface CreditPackage {
  id: Identifier;
  name: string;
  credits: number | null;
  bonus_credits?: number | null;
  price: number | null;
  description?: string | null;
  is_enabled: boolean;
  sort_order: number | null;
}

export type OrderStatus = 'paid' | 'failed' | 'cancelled' | 'expired' | 'pending';

export interface PaymentOrder {
  id: Identifier;
  status: OrderStatus | string;
  pay_url?: string | null;
  amount: number | null;
  credits: number | null;
  out_trade_no: string;
  platform_trade_no?: string | null;
  package_snapshot?: { name?: string | null } | null;
  created_at: string | null;
  updated_at: string | null;
  paid_at?: string | null;
}

export interface LedgerEntry {
  id: Identifier;
  delta: number | null;
  reason: string;
  note?: string | null;
  task_id?: Identifier | null;
  actor_type?: string | null;
  actor_id?: Identifier | null;
  payment_order_id?: Identifier | null;
  created_at: string | null;
}

type Raw = Readonly<Record<string, unknown>>;

const isRecord = (value: unknown): value is Raw => typeof value === 'object' && value !== null && !Array.isArray(value);

// Own members only: a member named like something inherited is not there unless the answer sent it.
const member = (raw: Raw, name: string): unknown => (Object.hasOwn(raw, name) ? raw[name] : undefined);

const textOr = (value: unknown, missing: string): string => (typeof value === 'string' ? value : missing);
const optionalText = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const numberOrNull = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

/** An identifier that can name something: non-empty text or a finite number. */
function identifierOrNull(value: unknown): Identifier | null {
  if (typeof value === 'string') return value === '' ? null : value;
  return numberOrNull(value);
}

/** The records of a list answer that can be read; a non-list answer holds none. */
function readList<T>(value: unknown, read: (raw: unknown) => T | null): T[] {
  if (!Array.isArray(value)) return [];
  const records: T[] = [];
  for (const item of value) {
    const record = read(item);
    if (record !== null) records.push(record);
  }
  return records;
}

/** The profile of "/me"; null when the answer is no object at all. */
export function readUserProfile(value: unknown): UserProfile | null {
  if (!isRecord(value)) return null;
  return {
    user_id: identifierOrNull(member(value, 'user_id')) ?? '',
    username: textOr(member(value, 'username'), missingText),
    email: textOr(member(value, 'email'), missingText),
    status: optionalText(member(value, 'status')),
    credit_balance: numberOrNull(member(value, 'credit_balance')),
    active_tasks: numberOrNull(member(value, 'active_tasks')),
  };
}

// The kind and the file name have rules of their own for an empty text (the workflow's kind, the
// task id as the name).
function readResultAsset(value: unknown): ResultAsset | null {
  if (!isRecord(value)) return null;
  return {
    kind: textOr(member(value, 'kind'), ''),
    mime_type: textOr(member(value, 'mime_type'), ''),
    file_name: textOr(member(value, 'file_name'), ''),
  };
}

function readParams(value: unknown): Dictionary<unknown> {
  return isRecord(value) ? dictionary(Object.entries(value)) : dictionary();
}

export function readTask(value: unknown): TaskRecord | null {
  if (!isRecord(value)) return null;
  const id = member(value, 'id');
  if (typeof id !== 'string' || id === '') return null;
  const task: TaskRecord = {
    id,
    workflow_key: textOr(member(value, 'workflow_key'), missingText),
    status: textOr(member(value, 'status'), missingText),
    queue_ahead_count: numberOrNull(member(value, 'queue_ahead_count')),
    queue_position: numberOrNull(member(value, 'queue_position')),
    result_asset: readResultAsset(member(value, 'result_asset')),
    params_json: readParams(member(value, 'params_json')),
    created_at: optionalText(member(value, 'created_at')),
    updated_at: optionalText(member(value, 'updated_at')),
  };
  // Only its presence is read, so any JSON value counts as it is.
  const payload = member(value, 'result_payload');
  if (payload !== undefined && payload !== null) task.result_payload = payload;
  return task;
}

export const readTaskList = (value: unknown): TaskRecord[] => readList(value, readTask);

export function readAssetRecord(value: unknown): AssetRecord | null {
  if (!isRecord(value)) return null;
  const id = identifierOrNull(member(value, 'id'));
  return id === null ? null : { id, file_name: textOr(member(value, 'file_name'), missingText) };
}

function readPackage(value: unknown): CreditPackage | null {
  if (!isRecord(value)) return null;
  const id = identifierOrNull(member(value, 'id'));
  if (id === null) return null;
  return {
    id,
    name: textOr(member(value, 'name'), missingText),
    credits: numberOrNull(member(value, 'credits')),
    bonus_credits: numberOrNull(member(value, 'bonus_credits')),
    price: numberOrNull(member(value, 'price')),
    description: optionalText(member(value, 'description')),
    is_enabled: member(value, 'is_enabled') === true,
    sort_order: numberOrNull(member(value, 'sort_order')),
  };
}

export const readPackageList = (value: unknown): CreditPackage[] => readList(value, readPackage);

// An order without a status reads as "-", which the label rules show as an unknown status. The
// merchant number's emptiness has its rule ("充值请求记录"), so a missing one is empty.
export function readPaymentOrder(value: unknown): PaymentOrder | null {
  if (!isRecord(value)) return null;
  const id = identifierOrNull(member(value, 'id'));
  if (id === null) return null;
  const snapshot = member(value, 'package_snapshot');
  return {
    id,
    status: textOr(member(value, 'status'), missingText),
    pay_url: optionalText(member(value, 'pay_url')),
    amount: numberOrNull(member(value, 'amount')),
    credits: numberOrNull(member(value, 'credits')),
    out_trade_no: textOr(member(value, 'out_trade_no'), ''),
    platform_trade_no: optionalText(member(value, 'platform_trade_no')),
    package_snapshot: isRecord(snapshot) ? { name: optionalText(member(snapshot, 'name')) } : null,
    created_at: optionalText(member(value, 'created_at')),
    updated_at: optionalText(member(value, 'updated_at')),
    paid_at: optionalText(member(value, 'paid_at')),
  };
}

export const readPaymentOrderList = (value: unknown): PaymentOrder[] => readList(value, readPaymentOrder);

function readLedgerEntry(value: unknown): LedgerEntry | null {
  if (!isRecord(value)) return null;
  const id = identifierOrNull(member(value, 'id'));
  if (id === null) return null;
  return {
    id,
    delta: numberOrNull(member(value, 'delta')),
    reason: textOr(member(value, 'reason'), missingText),
    note: optionalText(member(value, 'note')),
    task_id: identifierOrNull(member(value, 'task_id')),
    actor_type: optionalText(member(value, 'actor_type')),
    actor_id: identifierOrNull(member(value, 'actor_id')),
    payment_order_id: identifierOrNull(member(value, 'payment_order_id')),
    created_at: optionalText(member(value, 'created_at')),
  };
}

export const readLedger = (value: unknown): LedgerEntry[] => readList(value, readLedgerEntry);

/** Pages never see "pending": an order still unpaid when it is read counts as cancelled. */
export function normalizeOrder<T extends Pick<PaymentOrder, 'status'>>(order: T): T {
  return order.status === 'pending' ? { ...order, status: 'cancelled' } : order;
}

export interface CreditCapacity {
  capacity: number;
  progress: number;
}

// Task charges are negative, so adding them back gives what the balance was before this run of
// tasks; the meter shows the share of it still left.
export function creditCapacity(balance: number, entries: readonly Pick<LedgerEntry, 'delta' | 'task_id'>[]): CreditCapacity {
  const spent = entries
    .filter((entry) => entry.task_id !== undefined && entry.task_id !== null && String(entry.task_id) !== '')
    .reduce((sum, entry) => sum + (entry.delta !== null && Number.isFinite(entry.delta) ? entry.delta : 0), 0);
  const capacity = Math.max(balance - spent, balance, 0);
  const progress = capacity === 0 ? 0 : Math.min(100, (balance / capacity) * 100);
  return { capacity, progress };
}
