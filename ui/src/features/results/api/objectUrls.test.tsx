import { QueryObserver, hashKey, type QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TaskRecord } from '@/lib/gateway';
import { fakeGateway, fakeHost, session } from '@/test/fakes';
import { renderWithProviders } from '@/test/render';
import { fakeObjectUrls } from '../testing';
import { artifactPreviewQuery } from './artifactPreview';
import { previewFamily, previewKeys } from './keys';
import { ObjectUrlRegistry, objectUrlsOf, type PreviewViewer } from './objectUrls';

const task = (id: string, mime = 'image/png'): Pick<TaskRecord, 'id' | 'result_asset'> => ({
  id,
  result_asset: { kind: mime === 'application/json' ? 'json' : 'image', mime_type: mime, file_name: `${id}.bin` },
});
const file = (text = 'PNG') => ({ text, contentType: 'image/png' });

describe('object URLs of previews', () => {
  let urls: ReturnType<typeof fakeObjectUrls>;
  let client: QueryClient;

  beforeEach(() => {
    urls = fakeObjectUrls();
    // A client with the root's cache defaults.
    client = renderWithProviders(<></>).client;
    fakeHost(session);
  });
  afterEach(() => {
    client.clear();
    urls.restore();
  });

  const load = (id: string) => client.fetchQuery(artifactPreviewQuery(task(id)));
  const registry = () => objectUrlsOf(client);

  it('makes a new address per load, typed as the result, and frees the replaced one when nobody shows it', async () => {
    fakeGateway({ 'GET /api/v1/tasks/t1/artifact': [file('one'), file('two')] });
    const first = await load('t1');
    expect(first).toEqual({ kind: 'image', text: null, objectUrl: 'blob:test/1' });
    expect(urls.blobs.get('blob:test/1')?.type).toBe('image/png');
    await client.refetchQueries({ queryKey: previewKeys.task('t1') });
    expect([...urls.live]).toEqual(['blob:test/2']);
    expect(urls.revoked).toEqual(new Set(['blob:test/1']));
  });

  it('keeps a replaced address while a reader still shows it, and frees it when the reader lets go', async () => {
    fakeGateway({ 'GET /api/v1/tasks/t1/artifact': [file(), file()] });
    const shown = (await load('t1')).objectUrl as string;
    registry().acquire(shown);
    await client.refetchQueries({ queryKey: previewKeys.task('t1') });
    expect(urls.live.has(shown)).toBe(true);
    registry().release(shown);
    expect(urls.live.has(shown)).toBe(false);
    expect(registry().liveCount).toBe(1);
  });

  it('frees the address of a dropped entry, at once or when its last reader lets go', async () => {
    fakeGateway({ 'GET /api/v1/tasks/t1/artifact': [file()], 'GET /api/v1/tasks/t2/artifact': [file()] });
    await load('t1');
    const read = (await load('t2')).objectUrl as string;
    registry().acquire(read);
    registry().acquire(read);
    client.removeQueries({ queryKey: previewKeys.all });
    expect(urls.live).toEqual(new Set([read]));
    registry().release(read);
    expect(urls.live.has(read)).toBe(true);
    registry().release(read);
    expect(urls.live.size).toBe(0);
    expect(registry().liveCount).toBe(0);
  });

  it('drops an entry without readers after five minutes, and its address with it', async () => {
    vi.useFakeTimers();
    try {
      fakeGateway({ 'GET /api/v1/tasks/t1/artifact': [file()] });
      const observer = new QueryObserver(client, artifactPreviewQuery(task('t1')));
      const unsubscribe = observer.subscribe(() => undefined);
      await vi.advanceTimersByTimeAsync(0);
      expect(urls.live.size).toBe(1);
      unsubscribe();
      await vi.advanceTimersByTimeAsync(299_000);
      expect(urls.live.size).toBe(1);
      await vi.advanceTimersByTimeAsync(1_000);
      expect(urls.live.size).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('makes no address for a JSON result, whatever its kind', async () => {
    fakeGateway({ 'GET /api/v1/tasks/t1/artifact': [{ json: { shots: ['远景'] } }] });
    const preview = await client.fetchQuery(
      artifactPreviewQuery({ id: 't1', result_asset: { kind: 'image', mime_type: 'application/json', file_name: 'a.json' } }),
    );
    expect(preview).toEqual({ kind: 'json', text: '{"shots":["远景"]}', objectUrl: null });
    expect(urls.create).not.toHaveBeenCalled();
  });

  it('makes no address for a load cancelled while the file was on its way', async () => {
    let answer!: (response: Response) => void;
    vi.stubGlobal('fetch', vi.fn(() => new Promise<Response>((resolve) => (answer = resolve))));
    const loading = client.fetchQuery(artifactPreviewQuery(task('t1'))).catch(() => 'cancelled');
    await vi.waitFor(() => expect(answer).toBeDefined());
    await client.cancelQueries({ queryKey: previewKeys.task('t1') });
    answer(new Response('PNG', { headers: { 'content-type': 'image/png' } }));
    expect(await loading).toBe('cancelled');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(urls.create).not.toHaveBeenCalled();
  });

  it('frees an address whose load ended without storing it', async () => {
    fakeGateway({ 'GET /api/v1/tasks/t1/artifact': [file(), file()] });
    await load('t1');
    const hash = client.getQueryCache().find({ queryKey: previewKeys.task('t1') })?.queryHash ?? '';
    const stray = registry().create(hash, new Blob(['x']));
    await client.refetchQueries({ queryKey: previewKeys.task('t1') });
    expect(urls.live.has(stray)).toBe(false);
    expect(registry().liveCount).toBe(1);
  });

  it('does not load without a task, a file or the wish to', () => {
    expect(artifactPreviewQuery(undefined).enabled).toBe(false);
    expect(artifactPreviewQuery({ id: 't1', result_asset: null }).enabled).toBe(false);
    expect(artifactPreviewQuery(task('t1'), false).enabled).toBe(false);
    expect(artifactPreviewQuery(task('t1')).enabled).toBe(true);
    expect(artifactPreviewQuery(task('t1')).queryKey).toEqual(['artifact-preview', 't1']);
  });
});

describe('the preview budget', () => {
  let urls: ReturnType<typeof fakeObjectUrls>;
  let client: QueryClient;
  let registry: ObjectUrlRegistry;

  beforeEach(() => {
    urls = fakeObjectUrls();
    client = renderWithProviders(<></>).client;
    // Room for two files of 40 bytes, not three.
    registry = new ObjectUrlRegistry(client.getQueryCache(), previewFamily, undefined, 100);
  });
  afterEach(() => {
    registry.dispose();
    client.clear();
    urls.restore();
  });

  /** A loaded preview of 40 bytes, held by its cache entry as a load stores it. */
  const loaded = (id: string): string => {
    client.getQueryCache().build(client, { queryKey: previewKeys.task(id) });
    const url = registry.create(hashKey(previewKeys.task(id)), new Blob(['x'.repeat(40)]));
    client.setQueryData(previewKeys.task(id), { kind: 'image', text: null, objectUrl: url });
    return url;
  };
  const viewer = (near: boolean): PreviewViewer & { near: boolean } => {
    const seen = { near, isNear: () => seen.near, letGo: vi.fn() };
    return seen;
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const cached = (id: string) => client.getQueryData(previewKeys.task(id)) !== undefined;

  it('keeps every preview while their files fit, near the screen or not', async () => {
    const far = viewer(false);
    registry.acquire(loaded('t1'), far);
    loaded('t2');
    await settle();
    expect(registry.liveBytes).toBe(80);
    expect(urls.revoked.size).toBe(0);
    expect(far.letGo).not.toHaveBeenCalled();
  });

  it.each<[string, (url: string) => void, string]>([
    ['the least recently near one goes first', () => undefined, 't1'],
    ['one a viewer shows near the screen stays', (url) => registry.acquire(url, viewer(true)), 't2'],
    ['one a reader in front of the user holds stays', (url) => registry.acquire(url), 't2'],
    ['one read since the others were made counts as near more recently', (url) => registry.release((registry.acquire(url), url)), 't2'],
  ])('over the budget, %s', async (_case, readFirst, dropped) => {
    const first = loaded('t1');
    const second = loaded('t2');
    readFirst(first);
    loaded('t3');
    // Room is made before the new file counts: the total never exceeds the budget.
    expect(registry.liveBytes).toBe(80);
    await settle();
    expect(registry.liveBytes).toBe(80);
    expect(cached(dropped)).toBe(false);
    expect(urls.revoked).toEqual(new Set([dropped === 't1' ? first : second]));
    expect(['t1', 't2', 't3'].filter(cached)).toHaveLength(2);
  });

  // A card reads its preview through a query observer of its own.
  const observe = (id: string) =>
    new QueryObserver(client, { queryKey: previewKeys.task(id), queryFn: () => new Promise<never>(() => undefined), enabled: false }).subscribe(
      () => undefined,
    );

  it('asks a card far off screen to let go, and drops its entry and file once it has', async () => {
    const far = viewer(false);
    const url = loaded('t1');
    const unsubscribe = observe('t1');
    registry.acquire(url, far);
    loaded('t2');
    loaded('t3');
    await settle();
    expect(far.letGo).toHaveBeenCalledTimes(1);
    // Still shown until the card has let go: nothing is freed under it.
    expect(urls.live.has(url)).toBe(true);
    expect(cached('t1')).toBe(true);
    registry.release(url, far);
    unsubscribe();
    await settle();
    expect(cached('t1')).toBe(false);
    expect(urls.live.has(url)).toBe(false);
    expect(registry.liveBytes).toBe(80);
  });

  it('keeps a preview whose card comes near again before letting go', async () => {
    const card = viewer(false);
    const url = loaded('t1');
    observe('t1');
    registry.acquire(url, card);
    loaded('t2');
    loaded('t3');
    await settle();
    expect(card.letGo).toHaveBeenCalledTimes(1);
    // The card was drawn near again and read the preview anew before its old reading ended.
    card.near = true;
    registry.acquire(url, card);
    registry.release(url, card);
    await settle();
    expect(urls.live.has(url)).toBe(true);
    expect(cached('t1')).toBe(true);
    expect(cached('t2')).toBe(false);
  });
});
