import type { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { GatewayError, type Identifier } from '@/lib/gateway';
import { fakeGateway, fakeHost, session, type Answer } from '@/test/fakes';
import { createQueryClient } from './queryClient';
import { createRootActions, type RootActionDependencies } from './rootActions';

const me = { user_id: 'u-1', username: 'lin', email: 'lin@example.cn', credit_balance: 80, active_tasks: 0 };
const tokens = { user_id: 'u-1', access_token: 'a', refresh_token: 'r' };
const overviewRoutes = (times: number): Record<string, Answer[]> => ({
  'GET /api/v1/me': Array.from({ length: times }, () => ({ json: me })),
  'GET /api/v1/workflows': Array.from({ length: times }, () => ({ json: [] })),
  'GET /api/v1/credits/ledger': Array.from({ length: times }, () => ({ json: [] })),
  'GET /api/v1/payments/orders': Array.from({ length: times }, () => ({ json: [] })),
});

/** Logs when each re-read starts and ends, so the order and the waiting show. */
function recordReReads(client: QueryClient) {
  const log: string[] = [];
  const fetchQuery = client.fetchQuery.bind(client);
  vi.spyOn(client, 'fetchQuery').mockImplementation((async (options: { queryKey: readonly unknown[] }) => {
    const name = String(options.queryKey[0]);
    log.push(`start ${name}`);
    try {
      return await fetchQuery(options as never);
    } finally {
      log.push(`end ${name}`);
    }
  }) as never);
  return log;
}

const sequence = (...names: string[]) => names.flatMap((name) => [`start ${name}`, `end ${name}`]);

function setUp(dependencies: Partial<RootActionDependencies> = {}) {
  const client = createQueryClient();
  const log = recordReReads(client);
  const setBanner = vi.fn();
  const openPaymentWindow = vi.fn<(url: string, orderId: Identifier) => Promise<void>>(async () => {});
  const actions = createRootActions(client, { setBanner, openPaymentWindow, ...dependencies });
  return { client, log, actions, setBanner, openPaymentWindow };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('re-reads after sign-in', () => {
  it.each([
    ['login', { mode: 'login', account: 'lin', password: 'pw' }, 'POST /api/v1/auth/login'],
    ['registration', { mode: 'register', username: 'lin', email: 'l@x.cn', password: 'pw', otpCode: '123456' }, 'POST /api/v1/auth/register'],
  ] as const)('%s: session, then ledger, then the order list, each awaited', async (_case, input, route) => {
    const host = fakeHost(null);
    const { sent } = fakeGateway({ [route]: [{ json: tokens }], ...overviewRoutes(1) });
    const { client, log, actions } = setUp();
    await actions.signIn(input);
    expect(host.stored).toEqual(tokens);
    expect(log).toEqual(sequence('bootstrap-session', 'credit-ledger', 'payment-orders'));
    expect(client.getQueryData(['payment-orders', 'u-1'])).toEqual([]);
    expect(sent.map((request) => request.path).slice(-2)).toEqual(['/api/v1/credits/ledger', '/api/v1/payments/orders']);
  });

  it('a password reset saves no session: the session re-read finds none and nothing else is read', async () => {
    fakeHost(null);
    fakeGateway({ 'POST /api/v1/auth/forgot-password': [{ json: { ok: true } }] });
    const { client, log, actions } = setUp();
    await actions.signIn({ mode: 'forgot', email: 'l@x.cn', otpCode: '1', newPassword: 'n' });
    expect(log).toEqual(sequence('bootstrap-session'));
    expect(client.getQueryData(['bootstrap-session'])).toBeNull();
  });

  it('a refused sign-in fails the action and re-reads nothing', async () => {
    fakeHost(null);
    fakeGateway({ 'POST /api/v1/auth/login': [{ status: 401, json: { detail: 'invalid credentials' } }] });
    const { log, actions } = setUp();
    await expect(actions.signIn({ mode: 'login', account: 'lin', password: 'x' })).rejects.toMatchObject({ status: 401, detail: 'invalid credentials' });
    expect(log).toEqual([]);
  });
});

describe('re-reads after the other actions', () => {
  it('a coupon: session, ledger, then both once more', async () => {
    fakeHost(session);
    fakeGateway({ 'POST /api/v1/coupons/redeem': [{ json: { credited: 50 } }], ...overviewRoutes(2) });
    const { log, actions } = setUp();
    await actions.redeemCoupon('VT-AB12');
    expect(log).toEqual(sequence('bootstrap-session', 'credit-ledger', 'bootstrap-session', 'credit-ledger'));
  });

  it('a refused coupon fails with the gateway detail and re-reads nothing', async () => {
    fakeHost(session);
    fakeGateway({ 'POST /api/v1/coupons/redeem': [{ status: 400, json: { detail: '优惠码已使用' } }] });
    const { log, actions } = setUp();
    await expect(actions.redeemCoupon('VT-AB12')).rejects.toMatchObject({ detail: '优惠码已使用' });
    expect(log).toEqual([]);
  });

  it('sign-out clears the session; its re-read finds nobody, so no ledger is read', async () => {
    const host = fakeHost(session);
    const { fetchMock } = fakeGateway({});
    const { client, log, actions } = setUp();
    await actions.signOut();
    expect(host.stored).toBeNull();
    expect(log).toEqual(sequence('bootstrap-session'));
    expect(client.getQueryData(['bootstrap-session'])).toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('the activity refresh: orders, ledger, then the session', async () => {
    fakeHost(session);
    fakeGateway(overviewRoutes(2));
    const { client, log, actions } = setUp();
    await client.fetchQuery({ queryKey: ['bootstrap-session'], queryFn: () => ({ me }) });
    log.length = 0;
    await actions.refreshActivity();
    expect(log).toEqual(sequence('payment-orders', 'credit-ledger', 'bootstrap-session'));
  });

  it('the overview refresh ends when the session load has ended, even a failed one', async () => {
    fakeHost(session);
    fakeGateway({ 'GET /api/v1/me': [{ status: 500, text: 'boom' }, { status: 500, text: 'boom' }], 'GET /api/v1/workflows': [{ json: [] }, { json: [] }] });
    const { client, actions } = setUp();
    vi.useFakeTimers();
    const done = actions.refreshOverview();
    await vi.advanceTimersByTimeAsync(1000);
    await expect(done).resolves.toBeUndefined();
    vi.useRealTimers();
    expect(client.getQueryState(['bootstrap-session'])?.status).toBe('error');
  });

  it('choosing the download folder re-reads it although it is never stale', async () => {
    let folder = '/home/lin/下载';
    fakeHost(session, { get_default_download_dir: () => folder, choose_default_download_dir: () => (folder = '/data/作品') });
    const { client, actions } = setUp();
    const options = { queryKey: ['default-download-dir'], queryFn: () => folder, staleTime: Infinity };
    await client.fetchQuery(options);
    await actions.chooseDownloadDir();
    expect(client.getQueryData(['default-download-dir'])).toBe('/data/作品');
  });
});

describe('buying credits', () => {
  const order = { id: 77, status: 'pending', pay_url: 'https://pay.example/77', amount: 30, credits: 300, out_trade_no: 'T77', created_at: '', updated_at: '' };

  it('opens the payment page, re-reads session and ledger before it and session and orders after, and checks the order once', async () => {
    fakeHost(session);
    fakeGateway({
      'POST /api/v1/payments/orders': [{ json: order }],
      'GET /api/v1/payments/orders/77': [{ json: { ...order, status: 'paid' } }],
      ...overviewRoutes(4),
    });
    const { log, actions, openPaymentWindow } = setUp();
    await actions.createPaymentOrder(7, 'alipay');
    expect(openPaymentWindow).toHaveBeenCalledWith('https://pay.example/77', 77);
    expect(log.slice(0, 4)).toEqual(sequence('bootstrap-session', 'credit-ledger'));
    await vi.waitFor(() => expect(log.filter((entry) => entry.startsWith('end'))).toHaveLength(7));
    // The order check runs beside the closing re-reads: orders, then (paid) session and ledger.
    const ends = log.filter((entry) => entry.startsWith('end')).slice(2);
    expect(ends.filter((entry) => entry === 'end payment-orders')).toHaveLength(2);
    expect(ends.at(-1)).toBe('end credit-ledger');
  });

  it('a payment page that does not open sets the danger banner and fails the action', async () => {
    fakeHost(session);
    fakeGateway({ 'POST /api/v1/payments/orders': [{ json: order }], ...overviewRoutes(1) });
    const failure = 'window with label `payment-77` already exists';
    const { log, actions, setBanner } = setUp({ openPaymentWindow: vi.fn(async () => Promise.reject(failure)) });
    await expect(actions.createPaymentOrder(7, 'alipay')).rejects.toBe(failure);
    expect(setBanner).toHaveBeenCalledWith({ tone: 'danger', title: '支付页打开失败', detail: failure });
    expect(log).toEqual(sequence('bootstrap-session', 'credit-ledger'));
  });

  it('an order without a payment address opens nothing and still re-reads session and orders', async () => {
    fakeHost(session);
    fakeGateway({ 'POST /api/v1/payments/orders': [{ json: { ...order, pay_url: null } }], ...overviewRoutes(2) });
    const { log, actions, openPaymentWindow } = setUp();
    await actions.createPaymentOrder(7, 'alipay');
    expect(openPaymentWindow).not.toHaveBeenCalled();
    expect(log).toEqual(sequence('bootstrap-session', 'credit-ledger', 'bootstrap-session', 'payment-orders'));
  });

  it('a refused order shows nothing and re-reads nothing', async () => {
    fakeHost(session);
    fakeGateway({ 'POST /api/v1/payments/orders': [{ status: 400, json: { detail: 'package disabled' } }] });
    const { log, actions, setBanner } = setUp();
    await expect(actions.createPaymentOrder(7, 'alipay')).rejects.toBeInstanceOf(GatewayError);
    expect(setBanner).not.toHaveBeenCalled();
    expect(log).toEqual([]);
  });
});
