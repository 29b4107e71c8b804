import type { FC } from 'react';
import type { LedgerEntry, PaymentOrder } from '@/lib/gateway';

export interface ActivityLogPageProps {
  /** Already normalised. */
  orders: PaymentOrder[];
  ledger: LedgerEntry[];
  isRefreshing: boolean;
  onRefresh: () => Promise<void>;
}

// Stands in until the page is built; the props are the page's contract with the root.
export const ActivityLogPage: FC<ActivityLogPageProps> = () => (
  <div className="page-stack">
    <h1>进度日志</h1>
  </div>
);
