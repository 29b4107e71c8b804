import type { FC } from 'react';
import type { CreditPackage, Identifier, LedgerEntry, TaskRecord, UserProfile } from '@/lib/gateway';

export interface AccountPageProps {
  me: UserProfile;
  downloadDir: string | null;
  tasks: TaskRecord[];
  packages: CreditPackage[];
  ledger: LedgerEntry[];
  isChoosingDownloadDir: boolean;
  onChooseDownloadDir: () => Promise<void>;
  onSignOut: () => Promise<void>;
  onCreatePaymentOrder: (packageId: Identifier, paymentChannel: string) => Promise<void>;
  onRedeemCoupon: (code: string) => Promise<void>;
}

// Stands in until the page is built; the props are the page's contract with the root.
export const AccountPage: FC<AccountPageProps> = () => (
  <div className="page-stack">
    <h1>权益</h1>
  </div>
);
