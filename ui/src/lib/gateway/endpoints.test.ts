import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeGateway, fakeHost, renewed, session, type Answer } from '@/test/fakes';
import {
  createPaymentOrder,
  createTask,
  deleteTask,
  fetchArtifact,
  getPaymentOrder,
  isUploadCancelled,
  listLedger,
  listPackages,
  listPaymentOrders,
  listTasks,
  redeemCoupon,
  uploadAsset,
  unreadableAssetText,
  unreadableOrderText,
} from './endpoints';
import { GatewayError } from './errors';
import { setTransport } from '@/lib/bridge';

afterEach(() => {
  vi.unstubAllGlobals();
  setTransport(null);
});

const ok: Answer = { status: 200, json: { deleted: true } };
const notFound: Answer = { status: 404, json: { detail: 'Not Found' } };
const notAllowed: Answer = { status: 405, json: { detail: 'Method Not Allowed' } };

describe('deleteTask', () => {
  it.each<[string, Record<string, Answer[]>, string[], { status: number; detail: string } | null]>([
    ['DELETE succeeds', { 'DELETE /api/v1/tasks/t1': [ok] }, ['DELETE /api/v1/tasks/t1'], null],
    ['DELETE answers 204', { 'DELETE /api/v1/tasks/t1': [{ status: 204 }] }, ['DELETE /api/v1/tasks/t1'], null],
    ['DELETE succeeds with a body that is not JSON', { 'DELETE /api/v1/tasks/t1': [{ text: 'not json', contentType: 'application/json' }] }, ['DELETE /api/v1/tasks/t1'], null],
    [
      '405, then "/delete" succeeds',
      { 'DELETE /api/v1/tasks/t1': [notAllowed], 'POST /api/v1/tasks/t1/delete': [{ status: 204 }] },
      ['DELETE /api/v1/tasks/t1', 'POST /api/v1/tasks/t1/delete'],
      null,
    ],
    [
      '405, 404, then "/remove" succeeds',
      { 'DELETE /api/v1/tasks/t1': [notAllowed], 'POST /api/v1/tasks/t1/delete': [notFound], 'POST /api/v1/tasks/t1/remove': [ok] },
      ['DELETE /api/v1/tasks/t1', 'POST /api/v1/tasks/t1/delete', 'POST /api/v1/tasks/t1/remove'],
      null,
    ],
    [
      '405, 404, 404 fails with the last 404',
      {
        'DELETE /api/v1/tasks/t1': [notAllowed],
        'POST /api/v1/tasks/t1/delete': [{ status: 404, json: { detail: 'first' } }],
        'POST /api/v1/tasks/t1/remove': [{ status: 404, json: { detail: 'second' } }],
      },
      ['DELETE /api/v1/tasks/t1', 'POST /api/v1/tasks/t1/delete', 'POST /api/v1/tasks/t1/remove'],
      { status: 404, detail: 'second' },
    ],
    [
      '405 then 500 fails at once',
      { 'DELETE /api/v1/tasks/t1': [notAllowed], 'POST /api/v1/tasks/t1/delete': [{ status: 500, json: { detail: 'boom' } }] },
      ['DELETE /api/v1/tasks/t1', 'POST /api/v1/tasks/t1/delete'],
      { status: 500, detail: 'boom' },
    ],
    ['a 404 on DELETE is final', { 'DELETE /api/v1/tasks/t1': [notFound] }, ['DELETE /api/v1/tasks/t1'], { status: 404, detail: 'Not Found' }],
  ])('%s', async (_case, routes, expected, failure) => {
    fakeHost(session);
    const { sent } = fakeGateway(routes);
    const result = deleteTask('t1');
    if (failure) await expect(result).rejects.toMatchObject(failure);
    else await expect(result).resolves.toBeUndefined();
    expect(sent.map((request) => `${request.method} ${request.path}`)).toEqual(expected);
  });

  it('traces every attempt under "tasks.delete"', async () => {
    fakeHost(session);
    fakeGateway({ 'DELETE /api/v1/tasks/t1': [notAllowed], 'POST /api/v1/tasks/t1/delete': [{ status: 500, text: 'x' }] });
    const error = (await deleteTask('t1').catch((reason: unknown) => reason)) as GatewayError;
    expect(error.debug?.stage).toBe('tasks.delete');
  });

  it('repeats the whole sequence once after a 401 and a refresh', async () => {
    fakeHost(session);
    const { sent } = fakeGateway({
      'DELETE /api/v1/tasks/t1': [notAllowed, notAllowed],
      'POST /api/v1/tasks/t1/delete': [{ status: 401, json: { detail: 'invalid_token' } }, ok],
      'POST /api/v1/auth/refresh': [{ json: renewed }],
    });
    await deleteTask('t1');
    expect(sent.map((request) => `${request.method} ${request.path}`)).toEqual([
      'DELETE /api/v1/tasks/t1',
      'POST /api/v1/tasks/t1/delete',
      'POST /api/v1/auth/refresh',
      'DELETE /api/v1/tasks/t1',
      'POST /api/v1/tasks/t1/delete',
    ]);
  });
});

describe('uploadAsset', () => {
  it('relays the file with its sanitized name and traces the upload', async () => {
    const relay = vi.fn(() => ({ status: 201, body: '{"id":"as-1","file_name":"_.png"}', contentType: 'application/json', sizeBytes: 2048 }));
    const host = fakeHost(session, { upload_asset_native: relay });
    await expect(uploadAsset('C:\\图片\\我的 图.png', 'image')).resolves.toEqual({ id: 'as-1', file_name: '_.png' });
    expect(host.calls.at(-1)).toEqual({
      command: 'upload_asset_native',
      args: {
        gatewayUrl: 'http://127.0.0.1:8787',
        accessToken: 'old-access',
        filePath: 'C:\\图片\\我的 图.png',
        fileNameOverride: '_.png',
        assetKind: 'image',
      },
    });
  });

  it.each([
    ['a refusal keeps the size', () => ({ status: 402, body: '{"detail":"quota_exhausted"}', contentType: 'application/json', sizeBytes: 5 }), true],
    ['a failed command leaves the size out', () => Promise.reject('No such file or directory (os error 2)'), false],
  ])('trace payload: %s', async (_case, relay, withSize) => {
    fakeHost(session, { upload_asset_native: relay });
    const error = (await uploadAsset('/tmp/a b.wav', 'audio').catch((reason: unknown) => reason)) as GatewayError;
    expect(error.debug?.stage).toBe('assets.upload');
    expect(error.debug?.url).toBe('http://127.0.0.1:8787/api/v1/assets');
    expect(error.debug?.request_headers).toEqual({ Authorization: 'Bearer ***', 'X-File-Name': 'a_b.wav', 'X-Asset-Kind': 'audio' });
    const payload = JSON.parse(error.debug?.request_payload ?? '') as Record<string, unknown>;
    expect(Object.keys(payload)).toEqual(
      withSize ? ['file_path', 'file_name', 'size_bytes', 'asset_kind', 'transport'] : ['file_path', 'file_name', 'asset_kind', 'transport'],
    );
    expect(payload).toMatchObject({ file_path: '/tmp/a b.wav', file_name: 'a_b.wav', asset_kind: 'audio' });
  });

  it('refreshes on a relayed 401 and uploads again with the new token', async () => {
    const relay = vi
      .fn()
      .mockReturnValueOnce({ status: 401, body: '{"detail":"invalid_token"}', contentType: 'application/json', sizeBytes: 1 })
      .mockReturnValueOnce({ status: 200, body: '{"id":"as-2","file_name":"a.png"}', contentType: 'application/json', sizeBytes: 1 });
    fakeHost(session, { upload_asset_native: relay });
    fakeGateway({ 'POST /api/v1/auth/refresh': [{ json: renewed }] });
    await expect(uploadAsset('/a.png', 'image')).resolves.toMatchObject({ id: 'as-2' });
    expect(relay.mock.calls.map(([args]) => (args as { accessToken: string }).accessToken)).toEqual(['old-access', 'new-access']);
  });
});

describe('a named upload', () => {
  it('passes its id to the relay so the host can report progress and cancel it', async () => {
    const relay = vi.fn(() => ({ status: 201, body: '{"id":0,"file_name":"a.png"}', contentType: 'application/json', sizeBytes: 1 }));
    fakeHost(session, { upload_asset_native: relay });
    await expect(uploadAsset('/a.png', 'image', 'up-1')).resolves.toEqual({ id: 0, file_name: 'a.png' });
    expect(relay).toHaveBeenCalledWith(expect.objectContaining({ uploadId: 'up-1' }));
  });

  it.each<[string, () => unknown, boolean]>([
    ['a cancelled transfer', () => Promise.reject('upload_cancelled'), true],
    ['a failed transfer', () => Promise.reject('Connection reset by peer (os error 104)'), false],
    ['a gateway whose detail reads like a cancellation', () => ({ status: 409, body: '{"detail":"upload_cancelled"}', contentType: 'application/json', sizeBytes: 1 }), false],
  ])('tells %s apart', async (_case, relay, cancelled) => {
    fakeHost(session, { upload_asset_native: relay });
    const error = await uploadAsset('/a.png', 'image', 'up-1').catch((reason: unknown) => reason);
    expect(error).toBeInstanceOf(GatewayError);
    expect(isUploadCancelled(error)).toBe(cancelled);
  });
});

describe('createTask', () => {
  it('relays the request body as JSON text and traces it as the payload', async () => {
    const relay = vi.fn(() => ({ status: 409, body: '{"detail":"concurrency_limit"}', contentType: 'application/json' }));
    const host = fakeHost(session, { post_json_native: relay });
    const request = { workflow_key: 'text_to_image', params: { prompt: '猫' }, asset_bindings: {} };
    const error = (await createTask(request).catch((reason: unknown) => reason)) as GatewayError;
    expect(host.calls.at(-1)?.args).toEqual({
      gatewayUrl: 'http://127.0.0.1:8787',
      accessToken: 'old-access',
      path: '/api/v1/tasks',
      payloadJson: '{"workflow_key":"text_to_image","params":{"prompt":"猫"},"asset_bindings":{}}',
    });
    expect(error).toMatchObject({ status: 409, detail: 'concurrency_limit' });
    expect(error.debug).toMatchObject({
      stage: 'tasks.create',
      request_payload: '{"workflow_key":"text_to_image","params":{"prompt":"猫"},"asset_bindings":{}}',
      request_headers: { Authorization: 'Bearer ***', 'Content-Type': 'application/json' },
    });
  });
});

describe('session reads and actions', () => {
  const pending = { id: 7, status: 'pending', amount: 9.9, credits: 100 };
  const paid = { id: 8, status: 'paid', amount: 9.9, credits: 100 };

  it.each<[string, () => Promise<unknown>, string, Answer, unknown]>([
    ['listTasks', listTasks, 'GET /api/v1/tasks', { json: [{ id: 't1' }, 3, null] }, [expect.objectContaining({ id: 't1' })]],
    ['listTasks with an answer that is not a list', listTasks, 'GET /api/v1/tasks', { json: { items: [] } }, []],
    ['listLedger', listLedger, 'GET /api/v1/credits/ledger', { json: [{ id: 1, delta: -3 }] }, [expect.objectContaining({ id: 1, delta: -3 })]],
    ['listPaymentOrders normalises every order', listPaymentOrders, 'GET /api/v1/payments/orders', { json: [pending, paid] }, [expect.objectContaining({ ...pending, status: 'cancelled' }), expect.objectContaining(paid)]],
    ['getPaymentOrder normalises', () => getPaymentOrder(7), 'GET /api/v1/payments/orders/7', { json: pending }, expect.objectContaining({ ...pending, status: 'cancelled' })],
    ['fetchArtifact', async () => (await fetchArtifact('t1')).contentType, 'GET /api/v1/tasks/t1/artifact', { text: 'x', contentType: 'audio/mpeg' }, 'audio/mpeg'],
  ])('%s', async (_case, call, route, answer, value) => {
    fakeHost(session);
    const { sent } = fakeGateway({ [route]: [answer] });
    await expect(call()).resolves.toEqual(value);
    expect(sent[0]?.headers.authorization).toBe('Bearer old-access');
  });

  it.each<[string, () => Promise<unknown>, string, unknown, string]>([
    ['createPaymentOrder', () => createPaymentOrder(3), 'POST /api/v1/payments/orders', { package_id: 3, payment_channel: 'alipay' }, 'payments.create-order'],
    ['redeemCoupon', () => redeemCoupon('SPRING'), 'POST /api/v1/coupons/redeem', { code: 'SPRING' }, 'coupons.redeem'],
  ])('%s posts its body and traces its stage', async (_case, call, route, body, stage) => {
    fakeHost(session);
    const { sent } = fakeGateway({ [route]: [{ status: 400, json: { detail: 'nope' } }] });
    const error = (await call().catch((reason: unknown) => reason)) as GatewayError;
    expect(JSON.parse(sent[0]?.body ?? '')).toEqual(body);
    expect(error.debug?.stage).toBe(stage);
  });

  it('listTasks gives back the same list for an unchanged answer and a new one once it changes', async () => {
    fakeHost(session);
    const task = { id: 't1', status: 'running' };
    fakeGateway({ 'GET /api/v1/tasks': [{ json: [task] }, { json: [task] }, { json: [{ ...task, status: 'succeeded' }] }] });
    const first = await listTasks();
    expect(await listTasks()).toBe(first);
    expect(await listTasks()).toEqual([expect.objectContaining({ id: 't1', status: 'succeeded' })]);
  });

  it('a freshly created pending order is shown as cancelled', async () => {
    fakeHost(session);
    fakeGateway({ 'POST /api/v1/payments/orders': [{ json: { ...pending, pay_url: 'https://pay' } }] });
    await expect(createPaymentOrder(3)).resolves.toMatchObject({ status: 'cancelled', pay_url: 'https://pay' });
  });
});

describe('listPackages', () => {
  it('needs no session and sends no headers', async () => {
    fakeHost(null);
    const { sent } = fakeGateway({ 'GET /api/v1/packages': [{ json: [{ id: 1, name: '入门包' }] }] });
    await expect(listPackages()).resolves.toEqual([expect.objectContaining({ id: 1, name: '入门包' })]);
    expect(sent[0]?.headers).toEqual({});
  });

  it('refuses with the gateway status', async () => {
    fakeGateway({ 'GET /api/v1/packages': [{ status: 503, text: 'maintenance' }] });
    await expect(listPackages()).rejects.toMatchObject({ status: 503, detail: 'maintenance' });
  });
});

describe('single records that name nothing', () => {
  const uploaded = (body: unknown) => () => ({ status: 201, body: JSON.stringify(body), contentType: 'application/json', sizeBytes: 1 });

  it.each<[string, () => Promise<unknown>, Record<string, Answer[]>, Record<string, () => unknown>, string]>([
    ['an upload answer without an id', () => uploadAsset('/a.png', 'image'), {}, { upload_asset_native: uploaded({ file_name: 'a.png' }) }, unreadableAssetText],
    ['an upload answer that is a list', () => uploadAsset('/a.png', 'image'), {}, { upload_asset_native: uploaded([{ id: 1 }]) }, unreadableAssetText],
    ['a created order without an id', () => createPaymentOrder(3), { 'POST /api/v1/payments/orders': [{ json: { status: 'pending', pay_url: 'https://pay' } }] }, {}, unreadableOrderText],
    ['an order read that is no object', () => getPaymentOrder(7), { 'GET /api/v1/payments/orders/7': [{ json: 'paid' }] }, {}, unreadableOrderText],
  ])('%s fails with a sentence of its own', async (_case, call, routes, handlers, text) => {
    fakeHost(session, handlers);
    fakeGateway(routes);
    await expect(call()).rejects.toThrow(text);
  });

  it('an upload answer keeps its id and reads a file name of the wrong type as missing', async () => {
    fakeHost(session, { upload_asset_native: uploaded({ id: 5, file_name: { a: 1 } }) });
    await expect(uploadAsset('/a.png', 'image')).resolves.toEqual({ id: 5, file_name: '-' });
  });
});
