import type { CreditPackage } from '@/lib/gateway';
import { hasBonus, packageCreditsText, packageDescription, packagePriceText } from '../packages';

export interface PackageCardProps {
  pack: CreditPackage;
  onBuy: (pack: CreditPackage) => void;
}

export function PackageCard({ pack, onBuy }: PackageCardProps) {
  return (
    <article className="package-card package-card-studio">
      <div className="package-card-copy">
        <div className="package-card-headline">
          <h3>{pack.name}</h3>
          {hasBonus(pack) ? <span className="meta-chip is-cost">赠送 {pack.bonus_credits}</span> : null}
        </div>
        <p className="package-card-credits">{packageCreditsText(pack)}</p>
        <p className="package-card-description">{packageDescription(pack)}</p>
      </div>
      <div className="package-card-footer">
        <div className="package-card-price">
          <small>立即到账</small>
          <strong>{packagePriceText(pack)}</strong>
        </div>
        <button type="button" className="button-primary" onClick={() => onBuy(pack)}>
          购买
        </button>
      </div>
    </article>
  );
}
