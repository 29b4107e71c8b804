import { invoke } from '@/lib/bridge';
import type { Identifier } from '@/lib/gateway';

export const paymentWindowLabel = (orderId: Identifier): string => `payment-${orderId}`;

/**
 * Opens the order's payment page in its own host window. A window still open for the same order
 * is closed first, so the page always shows the address the gateway gave last.
 */
export async function openPaymentWindow(url: string, orderId: Identifier): Promise<void> {
  const label = paymentWindowLabel(orderId);
  const labels = await invoke<string[]>('shell:window_labels');
  if (Array.isArray(labels) && labels.includes(label)) await invoke<null>('shell:close_window', { label });
  await invoke<null>('shell:create_window', {
    label,
    url,
    title: '支付订单',
    width: 1120,
    height: 860,
    center: true,
    resizable: true,
    focus: true,
  });
}
