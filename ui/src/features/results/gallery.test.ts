import { describe, expect, it } from 'vitest';
import type { TaskRecord } from '@/lib/gateway';
import { gatewaySummary } from '@/test/summaries';
import {
  clampZoom,
  galleryLists,
  GalleryListsCache,
  galleryReducer,
  initialGalleryState,
  lightboxLabel,
  lightboxOrder,
  lightboxStep,
  savedFolder,
  suggestedFileName,
  wheelZoom,
  zoomPercent,
  type GalleryState,
} from './gallery';

const png = { kind: 'image', mime_type: 'image/png', file_name: 'r.png' };

function task(id: string, status: string, result: Partial<TaskRecord> = {}): TaskRecord {
  return { id, status, workflow_key: 'text_to_image', params_json: {}, created_at: '', updated_at: '', ...result };
}

describe('gallery lists', () => {
  it('puts running tasks without a result first and leaves out finished tasks without one', () => {
    const tasks = [
      task('done', 'succeeded', { result_asset: png }),
      task('failed', 'failed'),
      task('queued', 'queued'),
      task('cancelled-with-payload', 'cancelled', { result_payload: { text: 'partial' } }),
      task('running-with-result', 'running', { result_asset: png }),
      task('provisioning', 'provisioning'),
      task('succeeded-empty', 'succeeded', { result_payload: '' }),
    ];
    const { withResult, wall } = galleryLists(tasks);
    expect(withResult.map((t) => t.id)).toEqual(['done', 'cancelled-with-payload', 'running-with-result']);
    expect(wall.map((t) => t.id)).toEqual(['queued', 'provisioning', 'done', 'cancelled-with-payload', 'running-with-result']);
  });

  it('is empty for no tasks', () => {
    expect(galleryLists([])).toEqual({ withResult: [], wall: [] });
  });

  // Each list is worked out by the cache after the one before, and must match lists made afresh.
  describe('kept from one list to the next', () => {
    const first = [
      task('q1', 'queued'),
      task('d1', 'succeeded', { result_asset: png }),
      task('f1', 'failed'),
      task('q2', 'generating'),
      task('d2', 'succeeded', { result_asset: png }),
    ];
    const replaced = (list: TaskRecord[], index: number, next: TaskRecord) => list.map((each, at) => (at === index ? next : each));

    it.each<[string, TaskRecord[][]]>([
      ['a result changes in place', [first, replaced(first, 4, task('d2', 'succeeded', { result_asset: png, updated_at: 'later' }))]],
      ['a waiting task changes in place', [first, replaced(first, 3, task('q2', 'generating', { updated_at: 'later' }))]],
      ['a waiting task gets its result and moves', [first, replaced(first, 0, task('q1', 'succeeded', { result_asset: png }))]],
      ['a result goes away', [first, replaced(first, 1, task('d1', 'failed'))]],
      ['a failed task changes and stays left out', [first, replaced(first, 2, task('f1', 'failed', { updated_at: 'later' }))]],
      ['a task comes and the others move', [first, [task('n', 'queued'), ...first]]],
      ['one change after another', [first, replaced(first, 4, task('d2', 'cancelled', { result_asset: png })), replaced(first, 3, task('q2', 'queued'))]],
      ['no task waits', [first.slice(1, 3), [task('d1', 'succeeded', { result_payload: 'text' }), task('f1', 'failed')]]],
    ])('%s', (_case, lists) => {
      const cache = new GalleryListsCache();
      for (const tasks of lists) expect(cache.of(tasks)).toEqual(galleryLists(tasks));
    });

    it('hands back the lists it gave while the task objects are the same', () => {
      const cache = new GalleryListsCache();
      const lists = cache.of(first);
      expect(cache.of([...first])).toBe(lists);
    });
  });
});

describe('page state', () => {
  const listed = (ids: string[]) =>
    ({ type: 'listed', isListed: (id: string) => ids.includes(id), firstId: ids[0] ?? null }) as const;
  const state = (overrides: Partial<GalleryState>): GalleryState => ({ ...initialGalleryState, ...overrides });

  it.each<[string, GalleryState, string[], GalleryState]>([
    ['selects the first result when nothing is selected', state({}), ['a', 'b'], state({ selected: 'a' })],
    ['keeps a selection that is still listed', state({ selected: 'b' }), ['a', 'b'], state({ selected: 'b' })],
    ['moves a vanished selection to the first result', state({ selected: 'x' }), ['a', 'b'], state({ selected: 'a' })],
    ['clears the selection when no result is left', state({ selected: 'a' }), [], state({})],
    [
      'closes views on a result that vanished',
      state({ selected: 'a', lightbox: 'x', deleteRequest: 'x' }),
      ['a'],
      state({ selected: 'a' }),
    ],
    [
      'keeps views on listed results',
      state({ selected: 'a', lightbox: 'b', deleteRequest: 'a' }),
      ['a', 'b'],
      state({ selected: 'a', lightbox: 'b', deleteRequest: 'a' }),
    ],
  ])('%s', (_case, before, ids, after) => {
    expect(galleryReducer(before, listed(ids))).toEqual(after);
  });

  it('keeps the same state object when a list changes nothing, so nothing re-renders', () => {
    const before = state({ selected: 'a' });
    expect(galleryReducer(before, listed(['a', 'b']))).toBe(before);
  });

  const menu = { id: 'b', x: 10, y: 20 };

  it.each<[string, GalleryState, Parameters<typeof galleryReducer>[1], GalleryState]>([
    ['a right click on a result that runs again opens its menu', state({ selected: 'a' }), { type: 'open-menu', menu }, state({ selected: 'a', menu })],
    ['deleting from the menu closes it', state({ menu }), { type: 'request-delete', id: 'b' }, state({ deleteRequest: 'b' })],
    ['activating a card closes the menu', state({ menu }), { type: 'activate', id: 'a', opens: false }, state({ selected: 'a' })],
    ['Escape closes the menu before the lightbox', state({ lightbox: 'a', menu }), { type: 'escape' }, state({ lightbox: 'a' })],
    ['a deletion closes the menu of the deleted result', state({ menu }), { type: 'deleted', id: 'b' }, state({})],
    ['a deletion leaves the menu of another result', state({ menu }), { type: 'deleted', id: 'a' }, state({ menu })],
    ['a list without the result closes its menu', state({ selected: 'a', menu }), listed(['a']), state({ selected: 'a' })],
    ['a list that keeps the result keeps its menu', state({ selected: 'a', menu }), listed(['a', 'b']), state({ selected: 'a', menu })],
    ['activating media selects and opens it', state({ selected: 'a' }), { type: 'activate', id: 'b', opens: true }, state({ selected: 'b', lightbox: 'b' })],
    ['activating a text result only selects it', state({ selected: 'a' }), { type: 'activate', id: 'b', opens: false }, state({ selected: 'b' })],
    ['a right click asks for deletion without selecting', state({ selected: 'a' }), { type: 'request-delete', id: 'b' }, state({ selected: 'a', deleteRequest: 'b' })],
    ['Escape closes the dialog before the lightbox', state({ lightbox: 'a', deleteRequest: 'a' }), { type: 'escape' }, state({ lightbox: 'a' })],
    ['Escape then closes the lightbox', state({ lightbox: 'a' }), { type: 'escape' }, state({})],
    [
      'a deletion clears what showed the deleted result',
      state({ selected: 'a', lightbox: 'a', deleteRequest: 'a' }),
      { type: 'deleted', id: 'a' },
      state({}),
    ],
    [
      'a deletion leaves views on other results alone',
      state({ selected: 'b', lightbox: 'b', deleteRequest: 'c' }),
      { type: 'deleted', id: 'a' },
      state({ selected: 'b', lightbox: 'b', deleteRequest: 'c' }),
    ],
  ])('%s', (_case, before, action, after) => {
    expect(galleryReducer(before, action)).toEqual(after);
  });
});

describe('zoom', () => {
  it.each<[number, number]>([
    [0.25, 0.5],
    [0.5, 0.5],
    [6.2, 6],
    [1.004, 1],
    [1.236, 1.24],
    [0.1 + 0.2, 0.5],
  ])('clamps %s to %s', (zoom, clamped) => {
    expect(clampZoom(zoom)).toBe(clamped);
  });

  it.each<[number, number, number]>([
    [1, -100, 1.12],
    [1, 100, 0.88],
    [1, 0, 0.88],
    [5.95, -1, 6],
    [0.55, 1, 0.5],
  ])('a wheel step from %s with delta %s gives %s', (zoom, deltaY, expected) => {
    expect(wheelZoom(zoom, deltaY)).toBe(expected);
  });

  it('never drifts over many steps', () => {
    let zoom = 1;
    for (let i = 0; i < 7; i++) zoom = wheelZoom(zoom, -1);
    for (let i = 0; i < 7; i++) zoom = wheelZoom(zoom, 1);
    expect(zoom).toBe(1);
  });

  it.each<[number, string]>([
    [1, '100%'],
    [0.5, '50%'],
    [1.12, '112%'],
    [1.125, '113%'],
    [6, '600%'],
  ])('%s reads %s', (zoom, text) => {
    expect(zoomPercent(zoom)).toBe(text);
  });
});

describe('save name and lightbox name', () => {
  it.each<[string, TaskRecord['result_asset'], string]>([
    ['its own name', { ...png, file_name: '夜景.png' }, '夜景.png'],
    ['the id when the name is empty', { ...png, file_name: '' }, 't-9.bin'],
    ['the id when there is no file', null, 't-9.bin'],
  ])('a result is saved under %s', (_case, asset, name) => {
    expect(suggestedFileName({ id: 't-9', result_asset: asset })).toBe(name);
  });

  it.each([
    ['video', '视频大屏预览'],
    ['audio', '音频大屏预览'],
    ['image', '图片高清预览'],
  ])('the %s lightbox is named %s', (kind, label) => {
    expect(lightboxLabel(kind)).toBe(label);
  });
});

describe('walking the wall in the lightbox', () => {
  const summaries = new Map(
    [
      gatewaySummary({ workflow_key: 'text_to_image', result_kind: 'image' }),
      gatewaySummary({ workflow_key: 'planner', result_kind: 'json' }),
    ].map((summary) => [summary.workflow_key, summary]),
  );
  const wall = [
    task('queued', 'queued'),
    task('img1', 'succeeded', { result_asset: png }),
    task('plan', 'succeeded', { workflow_key: 'planner', result_asset: { kind: 'json', mime_type: 'application/json', file_name: 'p.json' } }),
    task('busy', 'running', { result_asset: png }),
    task('song', 'succeeded', { result_asset: { kind: 'audio', mime_type: 'audio/wav', file_name: 's.wav' } }),
    task('file', 'succeeded', { workflow_key: 'unknown', result_asset: { kind: 'binary', mime_type: 'application/zip', file_name: 'f.zip' } }),
    task('clip', 'cancelled', { result_asset: { kind: 'video', mime_type: 'video/mp4', file_name: 'c.mp4' } }),
  ];

  it('steps through the finished results the lightbox shows, in the wall order', () => {
    expect(lightboxOrder(wall, summaries, 'img1')).toEqual(['img1', 'song', 'clip']);
  });

  it('keeps an open result that is not one of them at its place on the wall', () => {
    expect(lightboxOrder(wall, summaries, 'busy')).toEqual(['img1', 'busy', 'song', 'clip']);
  });

  const order = ['a', 'b', 'c', 'd'];
  it.each<[string, string, Parameters<typeof lightboxStep>[2], string | null]>([
    ['next from the middle', 'b', 'next', 'c'],
    ['previous from the middle', 'c', 'previous', 'b'],
    ['next at the end stays', 'd', 'next', null],
    ['previous at the start stays', 'a', 'previous', null],
    ['first', 'c', 'first', 'a'],
    ['last', 'b', 'last', 'd'],
    ['first when already first stays', 'a', 'first', null],
    ['last when already last stays', 'd', 'last', null],
    ['from a result no longer listed nothing moves', 'x', 'next', null],
  ])('%s', (_case, open, move, expected) => {
    expect(lightboxStep(order, open, move)).toBe(expected);
  });

  it('has nowhere to go with a single result', () => {
    for (const move of ['previous', 'next', 'first', 'last'] as const) expect(lightboxStep(['a'], 'a', move)).toBeNull();
  });
});

describe('the folder a save notice names', () => {
  it.each([
    ['/home/mei/下载/夜景.png', '/home/mei/下载'],
    ['/夜景.png', '/'],
    ['/home/mei/My Pictures/a b.png', '/home/mei/My Pictures'],
    ['night.png', 'night.png'],
  ])('%s is in %s', (path, folder) => {
    expect(savedFolder(path)).toBe(folder);
  });
});
