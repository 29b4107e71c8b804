import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeGateway, session, type Answer } from '@/test/fakes';
import type { RelayResponse, RelayUploadResponse } from '@/lib/bridge';
import { GatewayError } from './errors';
import {
  detailText,
  gatewayBlob,
  gatewayJson,
  gatewayOptionalJson,
  readJson,
  relayCall,
  responseMessage,
  type RelayCall,
} from './request';
import { traceSnapshot } from './trace';

afterEach(() => {
  vi.unstubAllGlobals();
});

const response = (body: string | null, contentType: string, status = 400) =>
  new Response(body, { status, headers: { 'content-type': contentType } });

async function failure(promise: Promise<unknown>): Promise<GatewayError> {
  const error = await promise.then(
    () => undefined,
    (reason: unknown) => reason,
  );
  expect(error).toBeInstanceOf(GatewayError);
  return error as GatewayError;
}

describe('responseMessage', () => {
  it.each([
    ['the JSON detail', '{"detail":"quota_exhausted"}', 'application/json', 'quota_exhausted'],
    ['a JSON type with parameters', '{"detail":"x"}', 'Application/JSON; charset=utf-8', 'x'],
    ['"请求失败" for JSON without detail', '{"error":"x"}', 'application/json', '请求失败'],
    ['"请求失败" for a null detail', '{"detail":null}', 'application/json', '请求失败'],
    ['the empty text of an empty detail', '{"detail":""}', 'application/json', ''],
    ['"请求失败" for a JSON body that is not an object', '[1,2]', 'application/json', '请求失败'],
    ['the body of a JSON-typed answer that does not parse', 'Bad Gateway', 'application/json', 'Bad Gateway'],
    ['"请求失败" for an empty JSON-typed body', '', 'application/json', '请求失败'],
    ['the text of a text answer', 'upstream timed out', 'text/plain', 'upstream timed out'],
    ['"请求失败" for an empty text answer', '', 'text/plain', '请求失败'],
  ])('gives %s', async (_case, body, contentType, message) => {
    await expect(responseMessage(response(body, contentType))).resolves.toBe(message);
  });

  it('puts a list of validation problems on one line', async () => {
    const body = JSON.stringify({
      detail: [
        { loc: ['body', 'email'], msg: 'field required', type: 'missing' },
        { loc: ['body', 'password'], msg: 'too\nshort' },
      ],
    });
    await expect(responseMessage(response(body, 'application/json'))).resolves.toBe(
      'body.email: field required; body.password: too short',
    );
  });
});

describe('detailText', () => {
  it.each([
    ['text as it is', 'x', 'x'],
    ['a number', 7, '7'],
    ['a structure through its telling member', { message: 'm' }, 'm'],
    ['a list of texts', ['a', 'b'], 'a; b'],
    ['nothing', null, ''],
  ])('gives %s', (_case, detail, text) => {
    expect(detailText(detail)).toBe(text);
  });
});

describe('gatewayJson', () => {
  it('sends the bearer token and the JSON type on every method, and the body as JSON', async () => {
    const { sent } = fakeGateway({ 'POST /api/v1/coupons/redeem': [{ json: { ok: true } }], 'GET /api/v1/me': [{ json: { user_id: 1 } }] });
    await expect(gatewayJson(session, 'POST', '/api/v1/coupons/redeem', { code: 'C1' })).resolves.toEqual({ ok: true });
    await gatewayJson(session, 'GET', '/api/v1/me');
    expect(sent).toEqual([
      {
        method: 'POST',
        path: '/api/v1/coupons/redeem',
        headers: { authorization: 'Bearer old-access', 'content-type': 'application/json' },
        body: '{"code":"C1"}',
      },
      { method: 'GET', path: '/api/v1/me', headers: { authorization: 'Bearer old-access', 'content-type': 'application/json' }, body: null },
    ]);
  });

  it('turns a refusal into a GatewayError with the status, the message and a masked trace', async () => {
    fakeGateway({ 'POST /api/v1/tasks/t1/delete': [{ status: 500, json: { detail: 'quota_exhausted' } }] });
    const error = await failure(gatewayJson(session, 'POST', '/api/v1/tasks/t1/delete', { a: 1 }, 'tasks.delete'));
    expect(error).toMatchObject({ status: 500, detail: 'quota_exhausted' });
    expect(error.debug).toMatchObject({
      stage: 'tasks.delete',
      method: 'POST',
      url: 'http://127.0.0.1:8787/api/v1/tasks/t1/delete',
      request_payload: '{"a":1}',
      request_headers: { Authorization: 'Bearer ***', 'Content-Type': 'application/json' },
      response_status: 500,
      response_detail: 'quota_exhausted',
      raw_error: null,
    });
    expect(traceSnapshot()).toEqual([]);
  });

  it('turns a transport failure into status 0 with the transport text, the stage defaulting to the path', async () => {
    fakeGateway({ 'GET /api/v1/me': [new TypeError('Failed to fetch')] });
    const error = await failure(gatewayJson(session, 'GET', '/api/v1/me'));
    expect(error).toMatchObject({ status: 0, detail: 'Failed to fetch' });
    expect(error.debug).toMatchObject({ stage: '/api/v1/me', response_status: null, raw_error: 'Failed to fetch' });
  });

  it.each([
    ['WebKit', 'Load failed'],
    ['Firefox', 'NetworkError when attempting to fetch resource.'],
  ])('reports a failed connection in %s wording as "Failed to fetch"', async (_engine, text) => {
    fakeGateway({ 'GET /api/v1/me': [new TypeError(text)] });
    const error = await failure(gatewayJson(session, 'GET', '/api/v1/me'));
    expect(error).toMatchObject({ status: 0, detail: 'Failed to fetch' });
  });

  it('keeps the words of a failure that is not a connection failure', async () => {
    fakeGateway({ 'GET /api/v1/me': [Object.assign(new Error('The operation was aborted.'), { name: 'AbortError' })] });
    const error = await failure(gatewayJson(session, 'GET', '/api/v1/me'));
    expect(error).toMatchObject({ status: 0, detail: 'The operation was aborted.' });
  });

  it('fails with the parser error, not a GatewayError, when a success is not JSON', async () => {
    fakeGateway({ 'GET /api/v1/me': [{ text: '<html>', contentType: 'text/html' }] });
    await expect(gatewayJson(session, 'GET', '/api/v1/me')).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe('gatewayOptionalJson', () => {
  it.each<[string, Answer, unknown]>([
    ['204 gives null', { status: 204 }, null],
    ['another content type gives null', { text: '{"a":1}', contentType: 'text/plain' }, null],
    ['a blank JSON body gives null', { text: '  \n ', contentType: 'application/json' }, null],
    ['an empty JSON body gives null', { text: '', contentType: 'application/json' }, null],
    ['a JSON body is parsed', { json: { deleted: true } }, { deleted: true }],
  ])('%s', async (_case, answer, value) => {
    fakeGateway({ 'DELETE /api/v1/tasks/t1': [answer] });
    await expect(gatewayOptionalJson(session, 'DELETE', '/api/v1/tasks/t1')).resolves.toEqual(value);
  });

  it('still refuses with a GatewayError', async () => {
    fakeGateway({ 'DELETE /api/v1/tasks/t1': [{ status: 405, text: '' }] });
    expect(await failure(gatewayOptionalJson(session, 'DELETE', '/api/v1/tasks/t1'))).toMatchObject({ status: 405, detail: '请求失败' });
  });
});

describe('readJson', () => {
  it('parses a success and refuses a failure with no trace', async () => {
    await expect(readJson(response('{"a":1}', 'application/json', 200))).resolves.toEqual({ a: 1 });
    const error = await failure(readJson(response('{"detail":"invalid credentials"}', 'application/json', 401)));
    expect(error).toMatchObject({ status: 401, detail: 'invalid credentials' });
    expect(error.debug).toBeUndefined();
  });

  it('fails with the parser error on a success that is not JSON', async () => {
    await expect(readJson(response('', 'application/json', 200))).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe('gatewayBlob', () => {
  it('sends only the bearer token and gives the bytes with their type', async () => {
    const { sent } = fakeGateway({ 'GET /api/v1/tasks/t1/artifact': [{ text: 'PNG', contentType: 'image/png' }] });
    const blob = await gatewayBlob(session, '/api/v1/tasks/t1/artifact');
    expect(blob.contentType).toBe('image/png');
    expect([...blob.bytes]).toEqual([80, 78, 71]);
    expect(sent[0]?.headers).toEqual({ authorization: 'Bearer old-access' });
  });

  it('refuses a failure without trace', async () => {
    fakeGateway({ 'GET /api/v1/tasks/t1/artifact': [{ status: 404, json: { detail: 'not found' } }] });
    const error = await failure(gatewayBlob(session, '/api/v1/tasks/t1/artifact'));
    expect(error).toMatchObject({ status: 404, detail: 'not found' });
    expect(error.debug).toBeUndefined();
  });
});

describe('relayCall', () => {
  const relay = (answer: () => Promise<unknown>): RelayCall<RelayUploadResponse> => ({
    call: answer as () => Promise<RelayUploadResponse>,
    stage: 'assets.upload',
    method: 'POST',
    path: '/api/v1/assets',
    headers: { Authorization: 'Bearer tok', 'X-File-Name': 'a.png' },
    payload: (result) => ({ file_name: 'a.png', ...(result ? { size_bytes: result.sizeBytes } : {}) }),
  });
  const answer = (status: number, body: string, contentType = 'application/json'): RelayUploadResponse => ({
    status,
    body,
    contentType,
    sizeBytes: 12,
  });

  it('returns the parsed body of a 2xx answer', async () => {
    await expect(relayCall(relay(async () => answer(201, '{"id":"a1","file_name":"a.png"}')))).resolves.toEqual({
      id: 'a1',
      file_name: 'a.png',
    });
  });

  it.each<[string, RelayResponse, number, string, string]>([
    ['the JSON detail', answer(402, '{"detail":"quota_exhausted"}'), 402, 'quota_exhausted', 'quota_exhausted'],
    ['the whole body when detail is missing', answer(400, '{"error":"x"}'), 400, '{"error":"x"}', '{"error":"x"}'],
    ['the whole body when detail is null', answer(400, '{"detail":null}'), 400, '{"detail":null}', '{"detail":null}'],
    ['"请求失败" for an empty detail', answer(409, '{"detail":""}'), 409, '请求失败', ''],
    ['the body of a JSON-typed answer that does not parse', answer(502, 'bad gateway'), 502, 'bad gateway', 'bad gateway'],
    ['the text of a text answer', answer(413, 'too large', 'text/plain'), 413, 'too large', 'too large'],
    ['"请求失败" for an empty body', answer(500, '', 'text/plain'), 500, '请求失败', ''],
    ['the status of an unknown code', answer(599, 'odd', 'text/plain'), 599, 'odd', 'odd'],
  ])('refuses a non-2xx answer with %s', async (_case, result, status, detail, traced) => {
    const error = await failure(relayCall(relay(async () => result)));
    expect(error).toMatchObject({ status, detail });
    expect(error.debug).toMatchObject({
      stage: 'assets.upload',
      request_payload: '{"file_name":"a.png","size_bytes":12}',
      request_headers: { Authorization: 'Bearer ***', 'X-File-Name': 'a.png' },
      response_status: status,
      response_detail: traced,
      raw_error: null,
    });
  });

  it.each<[string, () => Promise<unknown>, string, string]>([
    ['the command rejects', async () => Promise.reject('os error 2'), 'os error 2', '{"file_name":"a.png"}'],
    ['a success body is not JSON', async () => answer(200, 'ok', 'text/plain'), 'Unexpected token', '{"file_name":"a.png","size_bytes":12}'],
    ['the answer has the wrong shape', async () => ({ status: '200' }), 'unreadable relay answer', '{"file_name":"a.png"}'],
    ['the answer is empty', async () => null, 'unreadable relay answer', '{"file_name":"a.png"}'],
  ])('gives status 0 when %s', async (_case, call, text, payload) => {
    const error = await failure(relayCall(relay(call)));
    expect(error.status).toBe(0);
    expect(error.detail).toContain(text);
    expect(error.debug?.raw_error).toBe(error.detail);
    expect(error.debug?.request_payload).toBe(payload);
  });
});
