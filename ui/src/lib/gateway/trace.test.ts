import { describe, expect, it, vi } from 'vitest';
import { buildTrace, createTraceRing, traceSnapshot, type GatewayTrace } from './trace';

describe('buildTrace', () => {
  it('fills every field, with the full address and null for what did not happen', () => {
    const trace = buildTrace({ stage: 'tasks.create', method: 'POST', path: '/api/v1/tasks' });
    expect(Object.keys(trace)).toEqual([
      'timestamp', 'stage', 'method', 'url', 'gateway_url', 'request_payload',
      'request_headers', 'response_status', 'response_detail', 'raw_error',
    ]);
    expect(trace).toMatchObject({
      url: 'http://127.0.0.1:8787/api/v1/tasks',
      gateway_url: 'http://127.0.0.1:8787',
      request_payload: null,
      request_headers: null,
      response_status: null,
      response_detail: null,
      raw_error: null,
    });
    expect(trace.timestamp).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  });

  it.each([
    ['a text body as it is', 'raw text', 'raw text'],
    ['a structured body as JSON', { code: 'X1' }, '{"code":"X1"}'],
    ['a refresh token masked', { refresh_token: 'secret' }, '{"refresh_token":"***"}'],
  ])('writes %s', (_case, payload, text) => {
    expect(buildTrace({ stage: 's', method: 'POST', path: '/p', payload }).request_payload).toBe(text);
  });

  it.each(['Authorization', 'authorization', 'AUTHORIZATION'])('masks the %s header whatever its case', (name) => {
    const trace = buildTrace({ stage: 's', method: 'GET', path: '/p', headers: { [name]: 'Bearer abc', 'X-File-Name': 'a.png' } });
    expect(trace.request_headers).toEqual({ [name]: 'Bearer ***', 'X-File-Name': 'a.png' });
  });
});

describe('trace ring', () => {
  const traceNo = (n: number): GatewayTrace => buildTrace({ stage: `s${n}`, method: 'GET', path: '/p' });

  it('while switched on keeps the last 30, oldest first, tells listeners and logs with the prefix', () => {
    const log = vi.fn();
    const ring = createTraceRing(true, log);
    const listener = vi.fn();
    ring.subscribe(listener);
    for (let n = 1; n <= 32; n += 1) ring.record(traceNo(n));
    const kept = ring.snapshot();
    expect(kept).toHaveLength(30);
    expect(kept[0]?.stage).toBe('s3');
    expect(kept[29]?.stage).toBe('s32');
    expect(listener).toHaveBeenCalledTimes(32);
    expect(listener).toHaveBeenLastCalledWith(kept);
    expect(log).toHaveBeenLastCalledWith('[Vantorel]', kept[29]);
  });

  it('while switched off stays empty and quiet', () => {
    const log = vi.fn();
    const ring = createTraceRing(false, log);
    const listener = vi.fn();
    ring.subscribe(listener);
    ring.record(traceNo(1));
    expect(ring.snapshot()).toEqual([]);
    expect(listener).not.toHaveBeenCalled();
    expect(log).not.toHaveBeenCalled();
  });

  it('stops telling a listener that unsubscribed', () => {
    const ring = createTraceRing(true, () => undefined);
    const listener = vi.fn();
    ring.subscribe(listener)();
    ring.record(traceNo(1));
    expect(listener).not.toHaveBeenCalled();
  });

  it('of the page is off in this build', () => {
    expect(traceSnapshot()).toEqual([]);
  });
});
