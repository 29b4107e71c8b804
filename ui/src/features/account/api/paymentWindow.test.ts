import { describe, expect, it } from 'vitest';
import { fakeHost } from '@/test/fakes';
import { openPaymentWindow } from './paymentWindow';

const windowArgs = (label: string, url: string) => ({
  label,
  url,
  title: '支付订单',
  width: 1120,
  height: 860,
  center: true,
  resizable: true,
  focus: true,
});

describe('openPaymentWindow', () => {
  it('opens the page in its own window labelled by the order', async () => {
    const host = fakeHost(null, {
      'shell:window_labels': () => ['main', 'payment-8'],
      'shell:create_window': () => null,
    });
    await openPaymentWindow('https://pay.example/o/42', 42);
    expect(host.calls).toEqual([
      { command: 'shell:window_labels', args: {} },
      { command: 'shell:create_window', args: windowArgs('payment-42', 'https://pay.example/o/42') },
    ]);
  });

  it('closes a window still open for the same order before opening it again', async () => {
    const open = new Set(['main', 'payment-o-7']);
    const host = fakeHost(null, {
      'shell:window_labels': () => [...open],
      'shell:close_window': ({ label }) => {
        open.delete(String(label));
        return null;
      },
      'shell:create_window': ({ label }) => {
        if (open.has(String(label))) throw `a window labelled \`${String(label)}\` already exists`;
        open.add(String(label));
        return null;
      },
    });
    await openPaymentWindow('https://pay.example/o/7', 'o-7');
    expect(host.calls.map((call) => call.command)).toEqual(['shell:window_labels', 'shell:close_window', 'shell:create_window']);
    expect(host.calls[1]?.args).toEqual({ label: 'payment-o-7' });
    expect([...open]).toEqual(['main', 'payment-o-7']);
  });

  const refuse = (text: string) => () => {
    throw text;
  };

  it.each([
    [
      'the window cannot be created',
      { 'shell:window_labels': () => [], 'shell:create_window': refuse('unsupported window URL: javascript:x') },
      'unsupported window URL: javascript:x',
    ],
    [
      'the old window cannot be closed',
      { 'shell:window_labels': () => ['payment-3'], 'shell:close_window': refuse('window not found: payment-3') },
      'window not found: payment-3',
    ],
  ])('fails with the host text when %s', async (_case, handlers, text) => {
    fakeHost(null, handlers);
    await expect(openPaymentWindow('https://pay.example/o/3', 3)).rejects.toBe(text);
  });
});
