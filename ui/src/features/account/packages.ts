import { missingText, type CreditPackage } from '@/lib/gateway';

const bonusOf = (pack: Pick<CreditPackage, 'bonus_credits'>): number => pack.bonus_credits ?? 0;

// A package that names no place goes after those that do.
const placeOf = (pack: Pick<CreditPackage, 'sort_order'>): number => pack.sort_order ?? Number.POSITIVE_INFINITY;

/** Enabled packages in ascending sort order; equal orders keep the gateway's. */
export const offeredPackages = (packages: readonly CreditPackage[]): CreditPackage[] =>
  packages.filter((pack) => pack.is_enabled === true).sort((a, b) => placeOf(a) - placeOf(b) || 0);

export const hasBonus = (pack: Pick<CreditPackage, 'bonus_credits'>): boolean => bonusOf(pack) !== 0;

/** The credits a package brings, bonus included. */
export const packageCreditsText = (pack: Pick<CreditPackage, 'credits' | 'bonus_credits'>): string =>
  `${pack.credits === null ? missingText : pack.credits + bonusOf(pack)} 积分`;

/** The price after "￥"; a package that names none shows no figure. */
export const packagePriceText = (pack: Pick<CreditPackage, 'price'>): string => `￥${pack.price ?? missingText}`;

export const packageDescription = (pack: Pick<CreditPackage, 'description'>): string => pack.description || '标准积分套餐';
