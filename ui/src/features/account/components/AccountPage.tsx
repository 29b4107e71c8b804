import type { FC } from 'react';
import type { CreditPackage, Identifier, LedgerEntry, TaskRecord, UserProfile } from '@/lib/gateway';
import { accountStatusPill } from '../accountStatus';
import { offeredPackages } from '../packages';
import { ContributionCard } from './ContributionCard';
import { CouponCard } from './CouponCard';
import { DownloadFolder } from './DownloadFolder';
import { PackageCard } from './PackageCard';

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

const ignore = () => {};

export const AccountPage: FC<AccountPageProps> = ({
  me,
  downloadDir,
  tasks,
  packages,
  isChoosingDownloadDir,
  onChooseDownloadDir,
  onCreatePaymentOrder,
  onRedeemCoupon,
}) => {
  const status = accountStatusPill(me.status);
  const offered = offeredPackages(packages);
  // The root reports a failed purchase itself (the banner); the button stays available.
  const buy = (pack: CreditPackage) => void onCreatePaymentOrder(pack.id, 'alipay').catch(ignore);

  return (
    <div className="page-stack account-page">
      <h1 className="visually-hidden">权益</h1>
      <section className="account-stage">
        <div className="account-history-card account-history-surface">
          <div className="account-stage-heading detail-section-heading">
            <h2>创作历史</h2>
            <span>History</span>
          </div>
          <p className="account-stage-note">用时间热力图回看过去一年的创作足迹，灵感起伏一眼可见。</p>
          <ContributionCard tasks={tasks} />
        </div>

        <aside className="account-summary-rail account-identity-panel">
          <div className="account-identity-head">
            <span className="account-identity-kicker">Account</span>
            <span className={`status-pill tone-${status.tone}`}>{status.label}</span>
          </div>
          <div className="account-identity-copy">
            <h2>{me.username}</h2>
            <p>{me.email}</p>
          </div>
          <div className="account-stat-grid">
            <div className="account-stat-tile">
              <span>当前积分</span>
              <strong>{me.credit_balance}</strong>
            </div>
            <div className="account-stat-tile">
              <span>活跃任务</span>
              <strong>{me.active_tasks}</strong>
            </div>
          </div>
          <DownloadFolder
            downloadDir={downloadDir}
            isChoosingDownloadDir={isChoosingDownloadDir}
            onChooseDownloadDir={onChooseDownloadDir}
          />
        </aside>
      </section>

      <section className="account-commerce-surface">
        <div className="account-commerce-head detail-section-heading">
          <h2>购买积分</h2>
          <span>{offered.length} 个套餐</span>
        </div>
        <CouponCard onRedeemCoupon={onRedeemCoupon} />
        {offered.length === 0 ? (
          <p className="muted">当前没有可购买的积分套餐。</p>
        ) : (
          <div className="package-grid package-grid-studio">
            {offered.map((pack) => (
              <PackageCard key={String(pack.id)} pack={pack} onBuy={buy} />
            ))}
          </div>
        )}
      </section>
    </div>
  );
};
