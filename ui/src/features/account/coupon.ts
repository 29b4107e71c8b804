export const couponEmptyText = '请输入优惠码后再兑换。';
export const couponRedeemedText = '兑换成功，积分已自动到账。';
export const couponFailedText = '优惠码兑换失败，请稍后重试。';

/** The code as the gateway receives it. */
export const couponCode = (input: string): string => input.trim().toUpperCase();

/**
 * The coupon form speaks the gateway's own words: a failure shows the error's message (for a
 * gateway error, its detail as sent) rather than the general error sentence.
 */
export function couponFailureText(error: unknown): string {
  return error instanceof Error && error.message.trim() !== '' ? error.message : couponFailedText;
}
