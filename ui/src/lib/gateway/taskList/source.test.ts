import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '@/lib/bridge';
import { fakeGateway, fakeHost, renewed, session, type Answer } from '@/test/fakes';
import { gatewayJson } from '../request';
import { withSession } from '../session';
import { HostTaskListReader, type HostTaskListArgs } from './hostReader';
import { serveTaskLists, type TaskListRequest, type TaskListScope } from './reader';
import { TaskListSource, type TaskListWorker } from './source';

afterEach(() => {
  vi.unstubAllGlobals();
  setTransport(null);
});

/**
 * A worker thread as the page sees one: requests and replies cross by structured clone, so the
 * page gets copies without prototypes, and replies come later, in a task of their own.
 */
function fakeWorker({ failsToLoad = false } = {}) {
  const events = new EventTarget();
  const requests: TaskListRequest[] = [];
  const scope: TaskListScope = {
    onmessage: null,
    postMessage: (reply, transfer) => {
      const data = structuredClone(reply, { transfer });
      setTimeout(() => events.dispatchEvent(new MessageEvent('message', { data })));
    },
  };
  serveTaskLists(scope);
  const worker = {
    requests,
    terminated: false,
    postMessage(request: TaskListRequest) {
      requests.push(request);
      if (failsToLoad) setTimeout(() => events.dispatchEvent(new Event('error')));
      else scope.onmessage?.(new MessageEvent('message', { data: structuredClone(request) }));
    },
    addEventListener: events.addEventListener.bind(events),
    terminate() {
      worker.terminated = true;
    },
  };
  return worker;
}

/**
 * read_task_list_native as the page sees it: the host's reading (each answer compared with the
 * last readable one by the records' text) done here over the fake gateway.
 */
function hostReading() {
  let texts: string[] | null = null;
  let version = 0;
  return async ({ gatewayUrl, accessToken, full }: HostTaskListArgs) => {
    let response: Response;
    try {
      response = await fetch(`${gatewayUrl}/api/v1/tasks`, {
        headers: { Authorization: `Bearer ${accessToken}`, 'Content-Type': 'application/json' },
      });
    } catch {
      throw 'error sending request for url (http://127.0.0.1:8787/api/v1/tasks)';
    }
    const head = { status: response.status, contentType: response.headers.get('content-type') ?? '' };
    const body = await response.text();
    let parsed: unknown;
    try {
      if (!response.ok) throw new Error('refused');
      parsed = JSON.parse(body);
    } catch {
      return { ...head, body };
    }
    const known = texts !== null && !full;
    const before = new Map<string, number[]>();
    if (known) texts?.forEach((text, index) => before.set(text, [...(before.get(text) ?? []), index]));
    const runs: [number, number][] = [];
    const fresh: unknown[] = [];
    const next: string[] = [];
    for (const element of Array.isArray(parsed) ? (parsed as unknown[]) : []) {
      const text = JSON.stringify(element);
      const from = before.get(text)?.shift() ?? -1;
      if (from < 0) fresh.push(element);
      const last = runs.at(-1);
      if (last && (from < 0 ? last[0] < 0 : last[0] >= 0 && last[0] + last[1] === from)) last[1] += 1;
      else runs.push([from, 1]);
      next.push(text);
    }
    const same = known && fresh.length === 0 && next.length === texts?.length && runs.every(([from]) => from === 0);
    texts = next;
    if (same) return { ...head, change: { kind: 'unchanged', version } };
    const base = known ? version : -1;
    version += 1;
    return { ...head, change: { kind: 'changed', base, version, runs, fresh } };
  };
}

const task = (id: string, status = 'succeeded') => ({ id, workflow_key: 'text_to_image', status, params_json: { prompt: `提示 ${id}` } });

const channels: [string, () => TaskListWorker | null][] = [
  ['in a worker', () => fakeWorker() as unknown as TaskListWorker],
  ['on the page without a worker', () => null],
  ['by the host', () => new HostTaskListReader(hostReading())],
];

describe.each(channels)('the task list read %s', (_channel, startWorker) => {
  it('gives back the very same list for an unchanged answer, and rebuilds a changed one around the records that stayed', async () => {
    fakeHost(session);
    const lists = [[task('a'), task('b')], [task('a'), task('b')], [task('c', 'queued'), task('a'), task('b', 'failed')]];
    const { sent } = fakeGateway({ 'GET /api/v1/tasks': lists.map((json) => ({ json })) });
    const source = new TaskListSource(startWorker);
    const first = await source.list(session);
    expect(await source.list(session)).toBe(first);
    const third = await source.list(session);
    expect(third).toEqual([expect.objectContaining({ id: 'c' }), first[0], expect.objectContaining({ id: 'b', status: 'failed' })]);
    expect(third[1]).toBe(first[0]);
    expect(Object.getPrototypeOf(third[0]?.params_json)).toBeNull();
    expect(sent.map((request) => request.headers)).toEqual(
      lists.map(() => ({ authorization: 'Bearer old-access', 'content-type': 'application/json' })),
    );
  });

  // Each failure must be the one the request layer gives for any other GET of the same path.
  it.each<[string, Answer | Error]>([
    ['a refusal with a detail', { status: 500, json: { detail: 'boom' } }],
    ['a refusal with a list of problems', { status: 422, json: { detail: [{ loc: ['query', 'page'], msg: 'bad' }] } }],
    ['a refusal in plain text', { status: 503, text: 'maintenance' }],
    ['a refusal with an empty detail', { status: 400, json: { detail: '' } }],
    ['a refused token', { status: 401, json: { detail: 'invalid_token' } }],
    ['no connection', new TypeError('Load failed')],
    ['an answer that is not JSON', { text: '<html>', contentType: 'text/html' }],
  ])('fails on %s exactly as the request layer does', async (_case, answer) => {
    fakeGateway({ 'GET /api/v1/tasks': [answer, answer] });
    const expected = await gatewayJson(session, 'GET', '/api/v1/tasks').catch((error: unknown) => error);
    const actual = await new TaskListSource(startWorker).list(session).catch((error: unknown) => error);
    const comparable = (error: unknown) => {
      const { name, message, status, detail, debug } = error as Error & { status?: number; detail?: string; debug?: object };
      return { type: (error as object).constructor, name, message, status, detail, debug: debug && { ...debug, timestamp: 'any' } };
    };
    expect(comparable(actual)).toEqual(comparable(expected));
    expect(actual).toBeInstanceOf(Error);
  });

  it('hands a refused token back to the session, which renews it once and polls again with the new one', async () => {
    const host = fakeHost(session);
    const { sent } = fakeGateway({
      'GET /api/v1/tasks': [{ status: 401, json: { detail: 'invalid_token' } }, { json: [task('a')] }],
      'POST /api/v1/auth/refresh': [{ json: { ...renewed, token_type: 'bearer' } }],
    });
    const source = new TaskListSource(startWorker);
    await expect(withSession((current) => source.list(current))).resolves.toEqual([expect.objectContaining({ id: 'a' })]);
    expect(sent.map((request) => `${request.method} ${request.path} ${request.headers.authorization ?? ''}`)).toEqual([
      'GET /api/v1/tasks Bearer old-access',
      'POST /api/v1/auth/refresh ',
      'GET /api/v1/tasks Bearer new-access',
    ]);
    expect(host.stored).toEqual(renewed);
  });
});

describe('the task list worker', () => {
  it('is given up when it cannot load: its poll and the later ones are read on the page', async () => {
    fakeHost(session);
    fakeGateway({ 'GET /api/v1/tasks': [{ json: [task('a')] }, { json: [task('a')] }] });
    const worker = fakeWorker({ failsToLoad: true });
    const start = vi.fn(() => worker as unknown as TaskListWorker);
    const source = new TaskListSource(start);
    const first = await source.list(session);
    expect(first).toEqual([expect.objectContaining({ id: 'a' })]);
    expect(await source.list(session)).toBe(first);
    expect(worker.terminated).toBe(true);
    expect(worker.requests).toHaveLength(1);
    expect(start).toHaveBeenCalledTimes(1);
  });

  it('is not started again when starting it failed', async () => {
    fakeHost(session);
    fakeGateway({ 'GET /api/v1/tasks': [{ json: [task('a')] }, { json: [task('b')] }] });
    const start = vi.fn((): TaskListWorker => {
      throw new Error('refused by the content security policy');
    });
    const source = new TaskListSource(start);
    await expect(source.list(session)).resolves.toEqual([expect.objectContaining({ id: 'a' })]);
    await expect(source.list(session)).resolves.toEqual([expect.objectContaining({ id: 'b' })]);
    expect(start).toHaveBeenCalledTimes(1);
  });

  it('is asked for the whole list when a reply does not follow from the list the page holds', async () => {
    fakeHost(session);
    fakeGateway({ 'GET /api/v1/tasks': [{ json: [task('a')] }] });
    const requests: TaskListRequest[] = [];
    const events = new EventTarget();
    const reply = (data: unknown) => setTimeout(() => events.dispatchEvent(new MessageEvent('message', { data })));
    const worker = {
      postMessage(request: TaskListRequest) {
        requests.push(request);
        // An "unchanged" for a list the page never had, then the list read whole.
        if (!request.full) reply({ id: request.id, type: 'answer', status: 200, change: { kind: 'unchanged', version: 4 } });
        else reply({ id: request.id, type: 'answer', status: 200, change: { kind: 'changed', base: -1, version: 5, from: Int32Array.of(-1), fresh: [task('a')] } });
      },
      addEventListener: events.addEventListener.bind(events),
      terminate: () => undefined,
    };
    const source = new TaskListSource(() => worker as unknown as TaskListWorker);
    await expect(source.list(session)).resolves.toEqual([expect.objectContaining({ id: 'a' })]);
    expect(requests.map((request) => request.full)).toEqual([false, true]);
  });
});
