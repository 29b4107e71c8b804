import { describe, expect, it } from 'vitest';
import { GatewayError, type CreditPackage } from '@/lib/gateway';
import { accountStatusPill } from './accountStatus';
import { couponCode, couponFailureText } from './coupon';
import { hasBonus, offeredPackages, packageCreditsText, packageDescription } from './packages';

describe('account status pill', () => {
  it.each([
    ['active', '正常使用', 'success'],
    ['enabled', '正常使用', 'success'],
    ['verified', '正常使用', 'success'],
    ['ACTIVE', '正常使用', 'success'],
    ['Verified', '正常使用', 'success'],
    ['pending', '待完成', 'warning'],
    ['inactive', '未激活', 'warning'],
    ['suspended', '已暂停', 'danger'],
    ['Disabled', '已禁用', 'danger'],
    ['banned', '已限制', 'danger'],
    ['Frozen', 'Frozen', 'default'],
    ['constructor', 'constructor', 'default'],
    [' active', ' active', 'default'],
    ['', '未知状态', 'default'],
    [null, '未知状态', 'default'],
    [undefined, '未知状态', 'default'],
  ])('%j reads %s in tone %s', (status, label, tone) => {
    expect(accountStatusPill(status)).toEqual({ label, tone });
  });
});

const pack = (fields: Partial<CreditPackage>): CreditPackage => ({
  id: 1,
  name: '基础包',
  credits: 100,
  bonus_credits: 0,
  price: 10,
  description: '',
  is_enabled: true,
  sort_order: 0,
  ...fields,
});

describe('credit packages', () => {
  it.each([
    ['no bonus', { credits: 100, bonus_credits: 0 }, '100 积分', false],
    ['no bonus member', { credits: 100, bonus_credits: undefined }, '100 积分', false],
    ['a null bonus', { credits: 100, bonus_credits: null }, '100 积分', false],
    ['a bonus of 20', { credits: 100, bonus_credits: 20 }, '120 积分', true],
    ['a negative bonus', { credits: 100, bonus_credits: -10 }, '90 积分', true],
  ])('%s', (_case, fields, text, bonus) => {
    expect(packageCreditsText(pack(fields))).toBe(text);
    expect(hasBonus(pack(fields))).toBe(bonus);
  });

  it('offers enabled packages in ascending sort order, ties in the gateway order', () => {
    const offered = offeredPackages([
      pack({ id: 'c', sort_order: 3 }),
      pack({ id: 'off', sort_order: 0, is_enabled: false }),
      pack({ id: 'a', sort_order: 1 }),
      pack({ id: 'b1', sort_order: 2 }),
      pack({ id: 'b2', sort_order: 2 }),
    ]);
    expect(offered.map((item) => item.id)).toEqual(['a', 'b1', 'b2', 'c']);
  });

  it.each([
    ['', '标准积分套餐'],
    [null, '标准积分套餐'],
    [undefined, '标准积分套餐'],
    ['含 20% 赠送', '含 20% 赠送'],
  ])('description %j reads %s', (description, text) => {
    expect(packageDescription(pack({ description }))).toBe(text);
  });
});

describe('coupon texts', () => {
  it.each([
    ['vt-ab12-cd34', 'VT-AB12-CD34'],
    ['  vt-1  ', 'VT-1'],
    ['   ', ''],
  ])('%j is sent as %j', (input, code) => {
    expect(couponCode(input)).toBe(code);
  });

  it.each([
    ['the gateway detail as sent', new GatewayError(400, 'coupon_already_used'), 'coupon_already_used'],
    ['a detail that has its own sentence elsewhere', new GatewayError(401, 'invalid_token'), 'invalid_token'],
    ['any error message', new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['an error without a message', new Error(''), '优惠码兑换失败，请稍后重试。'],
    ['a plain text', 'boom', '优惠码兑换失败，请稍后重试。'],
    ['nothing', undefined, '优惠码兑换失败，请稍后重试。'],
  ])('a failure with %s', (_case, error, text) => {
    expect(couponFailureText(error)).toBe(text);
  });
});
