import type { FC } from 'react';
import type { LedgerEntry, PaymentOrder } from '@/lib/gateway';
import { ActivityLog } from './ActivityLog';

export interface ActivityLogPageProps {
  /** Already normalised. */
  orders: PaymentOrder[];
  ledger: LedgerEntry[];
  isRefreshing: boolean;
  onRefresh: () => Promise<void>;
}

export const ActivityLogPage: FC<ActivityLogPageProps> = ({ orders, ledger, isRefreshing, onRefresh }) => (
  <>
    <h1 className="visually-hidden">进度</h1>
    <ActivityLog
      orders={orders}
      ledger={ledger}
      title="进度日志"
      subtitle="随时查看积分变化与订单进展，重要动态都会清晰记录在这里。"
      isRefreshing={isRefreshing}
      onRefresh={onRefresh}
    />
  </>
);
