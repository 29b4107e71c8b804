import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeGateway, fakeHost, renewed, session, type Answer } from '@/test/fakes';
import { GatewayError, describeError } from './errors';
import { setTransport } from '@/lib/bridge';
import { bootstrapSession, login, refreshSession, register, resetPassword, sendOtp, signOut, withSession } from './session';

afterEach(() => {
  vi.unstubAllGlobals();
  setTransport(null);
});

const refreshed: Answer = { json: { ...renewed, token_type: 'bearer' } };
const unauthorized: Answer = { status: 401, json: { detail: 'invalid_token' } };
const me = { user_id: 'u-1', username: 'lin', email: 'l@x.cn', credit_balance: 80, active_tasks: 0 };
const workflow = { workflow_key: 'custom_flow', display_name: 'C', sort_order: 5, task_type: 'x', result_kind: 'image' };

describe('withSession', () => {
  it('without a stored session refuses with 401 and makes no network call', async () => {
    fakeHost(null);
    const { fetchMock } = fakeGateway({});
    const operation = vi.fn();
    await expect(withSession(operation)).rejects.toMatchObject({ status: 401, detail: '当前未登录，请先登录账号。' });
    expect(operation).not.toHaveBeenCalled();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('on a 401 refreshes once, saves the new pair and repeats with it', async () => {
    const host = fakeHost(session);
    const { sent } = fakeGateway({ 'POST /api/v1/auth/refresh': [refreshed] });
    const operation = vi.fn(async (auth: typeof session) => {
      if (auth.access_token === 'old-access') throw new GatewayError(401, 'invalid_token');
      return 'done';
    });
    await expect(withSession(operation)).resolves.toBe('done');
    expect(operation.mock.calls.map(([auth]) => auth)).toEqual([session, renewed]);
    expect(host.stored).toEqual(renewed);
    expect(sent).toEqual([
      { method: 'POST', path: '/api/v1/auth/refresh', headers: { 'content-type': 'application/json' }, body: '{"refresh_token":"old-refresh"}' },
    ]);
  });

  it('fails with the second 401 and keeps the session stored', async () => {
    const host = fakeHost(session);
    fakeGateway({ 'POST /api/v1/auth/refresh': [refreshed] });
    const second = new GatewayError(401, 'invalid_token_type');
    const operation = vi.fn().mockRejectedValueOnce(new GatewayError(401, 'invalid_token')).mockRejectedValueOnce(second);
    await expect(withSession(operation)).rejects.toBe(second);
    expect(operation).toHaveBeenCalledTimes(2);
    expect(host.stored).toEqual(renewed);
  });

  it.each([
    ['a 403', new GatewayError(403, 'user_suspended')],
    ['a 500', new GatewayError(500, 'boom')],
    ['a plain error', new Error('parse')],
  ])('passes %s through without refreshing', async (_case, error) => {
    fakeHost(session);
    const { fetchMock } = fakeGateway({});
    await expect(withSession(vi.fn().mockRejectedValue(error))).rejects.toBe(error);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('passes a refused refresh through unchanged', async () => {
    fakeHost(session);
    fakeGateway({ 'POST /api/v1/auth/refresh': [{ status: 401, json: { detail: 'invalid_token' } }] });
    const operation = vi.fn().mockRejectedValue(new GatewayError(401, 'x'));
    await expect(withSession(operation)).rejects.toMatchObject({ status: 401, detail: 'invalid_token' });
    expect(operation).toHaveBeenCalledTimes(1);
  });
});

describe('refreshes that meet one another', () => {
  const failsWithOldToken = () =>
    vi.fn(async (auth: typeof session) => {
      if (auth.access_token === 'old-access') throw new GatewayError(401, 'invalid_token');
      return auth.access_token;
    });

  it('share one refresh between calls that hold the same refresh token', async () => {
    const host = fakeHost(session);
    // A second refresh request would be unscripted and fail.
    const { sent } = fakeGateway({ 'POST /api/v1/auth/refresh': [refreshed] });
    const results = await Promise.all([withSession(failsWithOldToken()), withSession(failsWithOldToken()), refreshSession(session)]);
    expect(results).toEqual(['new-access', 'new-access', renewed]);
    expect(sent.filter((request) => request.path === '/api/v1/auth/refresh')).toHaveLength(1);
    expect(host.stored).toEqual(renewed);
  });

  it('keep a session check signed in while the task poll refreshes beside it', async () => {
    const host = fakeHost(session);
    fakeGateway({
      'GET /api/v1/me': [unauthorized, { json: me }],
      'GET /api/v1/workflows': [unauthorized, { json: [] }],
      'POST /api/v1/auth/refresh': [refreshed],
    });
    const [overview, polled] = await Promise.all([bootstrapSession(), withSession(failsWithOldToken())]);
    expect(overview?.auth).toEqual(renewed);
    expect(polled).toBe('new-access');
    expect(host.stored).toEqual(renewed);
  });

  it('repeat a call with the session another call renewed meanwhile, without asking again', async () => {
    const host = fakeHost(session);
    const { fetchMock } = fakeGateway({});
    const operation = vi.fn(async (auth: typeof session) => {
      if (auth.access_token !== 'old-access') return 'done';
      host.stored = renewed;
      throw new GatewayError(401, 'invalid_token');
    });
    await expect(withSession(operation)).resolves.toBe('done');
    expect(operation.mock.calls.map(([auth]) => auth)).toEqual([session, renewed]);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('ask again after a refused refresh instead of keeping its refusal', async () => {
    fakeHost(session);
    fakeGateway({ 'POST /api/v1/auth/refresh': [unauthorized, refreshed] });
    await expect(withSession(failsWithOldToken())).rejects.toMatchObject({ status: 401 });
    await expect(withSession(failsWithOldToken())).resolves.toBe('new-access');
  });
});

describe('refreshSession', () => {
  it('traces a transport failure with the token masked', async () => {
    fakeHost(session);
    fakeGateway({ 'POST /api/v1/auth/refresh': [new TypeError('Failed to fetch')] });
    const error = (await refreshSession(session).catch((reason: unknown) => reason)) as GatewayError;
    expect(error).toMatchObject({ status: 0, detail: 'Failed to fetch' });
    expect(error.debug).toMatchObject({
      stage: 'auth.refresh.fetch',
      request_payload: '{"refresh_token":"***"}',
      raw_error: 'Failed to fetch',
    });
  });

  it('fails with the host text when the answer lacks a session member', async () => {
    const host = fakeHost(session);
    fakeGateway({ 'POST /api/v1/auth/refresh': [{ json: { access_token: 'a', refresh_token: 'r' } }] });
    await expect(refreshSession(session)).rejects.toContain('missing field `user_id`');
    expect(host.stored).toEqual(session);
  });

  it('saves the renewed pair as the page\'s own call, not as a user action', async () => {
    const host = fakeHost(session);
    fakeGateway({ 'POST /api/v1/auth/refresh': [refreshed] });
    await refreshSession(session);
    expect(host.calls).toEqual([{ command: 'save_auth_state', args: { state: renewed } }]);
  });
});

describe('bootstrapSession', () => {
  it('gives null without a stored session and calls nothing', async () => {
    fakeHost(null);
    const { fetchMock } = fakeGateway({});
    await expect(bootstrapSession()).resolves.toBeNull();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('reads the profile and the workflows with the stored session', async () => {
    fakeHost(session);
    fakeGateway({ 'GET /api/v1/me': [{ json: me }], 'GET /api/v1/workflows': [{ json: [workflow, 'junk'] }] });
    const overview = await bootstrapSession();
    expect(overview?.auth).toEqual(session);
    expect(overview?.me).toEqual({ ...me, status: null });
    expect(overview?.workflows.map((summary) => summary.workflow_key)).toEqual(['custom_flow']);
  });

  it('refreshes once on a 401 and repeats both reads with the new pair', async () => {
    const host = fakeHost(session);
    const { sent } = fakeGateway({
      'GET /api/v1/me': [unauthorized, { json: me }],
      'GET /api/v1/workflows': [{ json: [] }, { json: [] }],
      'POST /api/v1/auth/refresh': [refreshed],
    });
    const overview = await bootstrapSession();
    expect(overview?.auth).toEqual(renewed);
    expect(host.stored).toEqual(renewed);
    expect(sent.filter((request) => request.path === '/api/v1/me').map((request) => request.headers.authorization)).toEqual([
      'Bearer old-access',
      'Bearer new-access',
    ]);
  });

  it.each<[string, Record<string, (Answer | Error)[]>]>([
    ['the refresh is refused', { 'GET /api/v1/me': [unauthorized], 'GET /api/v1/workflows': [{ json: [] }], 'POST /api/v1/auth/refresh': [unauthorized] }],
    ['a 401 follows the refresh', {
      'GET /api/v1/me': [unauthorized, unauthorized],
      'GET /api/v1/workflows': [{ json: [] }, { json: [] }],
      'POST /api/v1/auth/refresh': [refreshed],
    }],
    ['the gateway answers 403', { 'GET /api/v1/me': [{ status: 403, json: { detail: 'user_suspended' } }], 'GET /api/v1/workflows': [{ json: [] }] }],
  ])('clears the store and gives null, with no error, when %s', async (_case, routes) => {
    const host = fakeHost(session);
    fakeGateway(routes);
    await expect(bootstrapSession()).resolves.toBeNull();
    expect(host.stored).toBeNull();
  });

  it('clears the store when reading the session fails with "missing field"', async () => {
    const host = fakeHost(session);
    setTransport(async (command) => {
      if (command === 'load_auth_state') throw new Error('invalid type: missing field `refresh_token`');
      if (command === 'clear_auth_state') host.stored = null;
      return null;
    });
    await expect(bootstrapSession()).resolves.toBeNull();
    expect(host.stored).toBeNull();
  });

  it.each<[string, Record<string, (Answer | Error)[]>, string]>([
    ['a 500', { 'GET /api/v1/me': [{ status: 500, json: { detail: 'db down' } }], 'GET /api/v1/workflows': [{ json: [] }] }, 'db down'],
    ['no answer', { 'GET /api/v1/me': [new TypeError('Failed to fetch')], 'GET /api/v1/workflows': [{ json: [] }] }, 'Failed to fetch'],
    ['a profile that is not a record', { 'GET /api/v1/me': [{ json: [] }], 'GET /api/v1/workflows': [{ json: [] }] }, '创作服务返回的账号信息无法识别。'],
  ])('keeps the session and fails on %s', async (_case, routes, message) => {
    const host = fakeHost(session);
    fakeGateway(routes);
    await expect(bootstrapSession()).rejects.toMatchObject({ message });
    expect(host.stored).toEqual(session);
  });

  it('fails with the bare text a native command reports', async () => {
    setTransport(async () => Promise.reject('failed to read auth-state.bin (os error 13)'));
    await expect(bootstrapSession()).rejects.toBe('failed to read auth-state.bin (os error 13)');
  });
});

describe('sign-in flows', () => {
  it.each([
    ['login', () => login('lin', 'pw'), '/api/v1/auth/login', { account: 'lin', password: 'pw' }],
    [
      'register',
      () => register('lin ', 'l@x.cn', 'pw', '123456'),
      '/api/v1/auth/register',
      { username: 'lin ', email: 'l@x.cn', password: 'pw', otp_code: '123456' },
    ],
  ])('%s posts the values untrimmed without a token and saves the session first', async (_case, call, path, body) => {
    const host = fakeHost(null);
    const answer = { ...renewed, username: 'lin' };
    const { sent } = fakeGateway({ [`POST ${path}`]: [{ json: answer }] });
    await expect(call()).resolves.toEqual(answer);
    expect(host.stored).toEqual(renewed);
    expect(host.calls).toEqual([{ command: 'save_auth_state', args: { state: renewed, userAction: true } }]);
    expect(sent[0]?.headers).toEqual({ 'content-type': 'application/json' });
    expect(JSON.parse(sent[0]?.body ?? '')).toEqual(body);
  });

  it('a refused login raises the gateway status and detail and saves nothing', async () => {
    const host = fakeHost(null);
    fakeGateway({ 'POST /api/v1/auth/login': [{ status: 400, json: { detail: 'user_suspended' } }] });
    await expect(login('lin', 'pw')).rejects.toMatchObject({ status: 400, detail: 'user_suspended' });
    expect(host.stored).toBeNull();
  });

  it('a login transport failure reaches the caller unwrapped, in the connection wording', async () => {
    fakeHost(null);
    fakeGateway({ 'POST /api/v1/auth/login': [new TypeError('Load failed')] });
    const error = await login('lin', 'pw').catch((reason: unknown) => reason);
    expect(error).not.toBeInstanceOf(GatewayError);
    expect(error).toMatchObject({ name: 'TypeError', message: 'Failed to fetch' });
    expect(describeError(error)).toBe('无法连接创作服务，请检查服务地址、网络连接或稍后重试。');
  });

  it('resetPassword saves no session', async () => {
    const host = fakeHost(null);
    const { sent } = fakeGateway({ 'POST /api/v1/auth/forgot-password': [{ json: { ok: true } }] });
    await resetPassword('l@x.cn', '123456', 'new');
    expect(JSON.parse(sent[0]?.body ?? '')).toEqual({ email: 'l@x.cn', otp_code: '123456', new_password: 'new' });
    expect(host.calls.map((call) => call.command)).toEqual([]);
  });

  it('sendOtp is traced: no answer gives status 0 with its stage', async () => {
    fakeGateway({ 'POST /api/v1/auth/send-otp': [new TypeError('Failed to fetch')] });
    const error = (await sendOtp('l@x.cn', 'register').catch((reason: unknown) => reason)) as GatewayError;
    expect(error).toMatchObject({ status: 0, detail: 'Failed to fetch' });
    expect(error.debug).toMatchObject({ stage: 'auth.send-otp.fetch', request_payload: '{"email":"l@x.cn","purpose":"register"}' });
  });

  it('sendOtp posts the purpose and gives the parsed answer', async () => {
    const { sent } = fakeGateway({ 'POST /api/v1/auth/send-otp': [{ json: { sent: true } }] });
    await expect(sendOtp('l@x.cn', 'forgot_password')).resolves.toEqual({ sent: true });
    expect(sent[0]?.headers).toEqual({ 'content-type': 'application/json' });
  });

  it('signOut clears the store', async () => {
    const host = fakeHost(session);
    await signOut();
    expect(host.stored).toBeNull();
  });
});
