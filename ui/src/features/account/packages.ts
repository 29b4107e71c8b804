import type { CreditPackage } from '@/lib/gateway';

const bonusOf = (pack: Pick<CreditPackage, 'bonus_credits'>): number => pack.bonus_credits ?? 0;

/** Enabled packages in ascending sort order; equal orders keep the gateway's. */
export const offeredPackages = (packages: readonly CreditPackage[]): CreditPackage[] =>
  packages.filter((pack) => pack.is_enabled === true).sort((a, b) => a.sort_order - b.sort_order);

export const hasBonus = (pack: Pick<CreditPackage, 'bonus_credits'>): boolean => bonusOf(pack) !== 0;

/** The credits a package brings, bonus included. */
export const packageCreditsText = (pack: Pick<CreditPackage, 'credits' | 'bonus_credits'>): string =>
  `${hasBonus(pack) ? pack.credits + bonusOf(pack) : pack.credits} 积分`;

export const packageDescription = (pack: Pick<CreditPackage, 'description'>): string => pack.description || '标准积分套餐';
