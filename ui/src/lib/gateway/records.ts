/** Identifiers other than a task's are opaque: shown, sent and put into paths as they come. */
export type Identifier = string | number;

export interface UserProfile {
  user_id: Identifier;
  username: string;
  email: string;
  status?: string | null;
  credit_balance: number;
  active_tasks: number;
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
  params_json: Record<string, unknown>;
  created_at: string;
  updated_at: string;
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
  credits: number;
  bonus_credits?: number | null;
  price: number;
  description?: string | null;
  is_enabled: boolean;
  sort_order: number;
}

export type OrderStatus = 'paid' | 'failed' | 'cancelled' | 'expired' | 'pending';

export interface PaymentOrder {
  id: Identifier;
  status: OrderStatus | string;
  pay_url?: string | null;
  amount: number;
  credits: number;
  out_trade_no: string;
  platform_trade_no?: string | null;
  package_snapshot?: { name?: string | null } | null;
  created_at: string;
  updated_at: string;
  paid_at?: string | null;
}

export interface LedgerEntry {
  id: Identifier;
  delta: number;
  reason: string;
  note?: string | null;
  task_id?: Identifier | null;
  actor_type?: string | null;
  actor_id?: Identifier | null;
  payment_order_id?: Identifier | null;
  created_at: string;
}

/** Objects of a list answer; anything else in it, or a non-list answer, counts as no records. */
export function recordList<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter((item) => typeof item === 'object' && item !== null && !Array.isArray(item)) as T[]) : [];
}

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
    .reduce((sum, entry) => sum + (Number.isFinite(entry.delta) ? entry.delta : 0), 0);
  const capacity = Math.max(balance - spent, balance, 0);
  const progress = capacity === 0 ? 0 : Math.min(100, (balance / capacity) * 100);
  return { capacity, progress };
}
