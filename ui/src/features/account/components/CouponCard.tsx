import { useState, type ChangeEvent, type FormEvent } from 'react';
import { couponCode, couponEmptyText, couponFailureText, couponRedeemedText } from '../coupon';

export interface CouponCardProps {
  onRedeemCoupon: (code: string) => Promise<void>;
}

interface CouponMessage {
  text: string;
  failed: boolean;
}

export function CouponCard({ onRedeemCoupon }: CouponCardProps) {
  const [input, setInput] = useState('');
  const [message, setMessage] = useState<CouponMessage | null>(null);
  const [busy, setBusy] = useState(false);

  const change = (event: ChangeEvent<HTMLInputElement>) => {
    const field = event.currentTarget;
    const upper = field.value.toUpperCase();
    if (upper !== field.value) {
      // Rewriting the value would otherwise throw the caret to the end of the text.
      const { selectionStart, selectionEnd } = field;
      field.value = upper;
      if (selectionStart !== null && selectionEnd !== null) field.setSelectionRange(selectionStart, selectionEnd);
    }
    setInput(upper);
    setMessage(null);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    const code = couponCode(input);
    if (code === '') {
      setMessage({ text: couponEmptyText, failed: true });
      return;
    }
    setBusy(true);
    setMessage(null);
    try {
      await onRedeemCoupon(code);
      setInput('');
      setMessage({ text: couponRedeemedText, failed: false });
    } catch (error) {
      setMessage({ text: couponFailureText(error), failed: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <article className="package-card package-card-studio coupon-redeem-card">
      <div className="package-card-headline">
        <h3>兑换优惠码</h3>
        <span className="meta-chip is-cost">直接到账</span>
      </div>
      <form className="package-card-footer coupon-redeem-footer coupon-redeem-form" onSubmit={(event) => void submit(event)}>
        <input type="text" aria-label="优惠码" placeholder="例如 VT-AB12-CD34" value={input} onChange={change} autoComplete="off" spellCheck={false} />
        <button type="submit" className="button-primary" disabled={busy}>
          {busy ? '兑换中...' : '兑换'}
        </button>
      </form>
      {message ? (
        <p className={message.failed ? 'message error coupon-redeem-message' : 'message coupon-redeem-message'} role="status">
          <small>{message.text}</small>
        </p>
      ) : null}
    </article>
  );
}
