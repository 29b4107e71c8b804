import { describe, expect, it } from 'vitest';
import type { TaskRecord, WorkflowSummary } from '@/lib/gateway';
import { gatewaySummary } from '@/test/summaries';
import { CardFactsCache, filterWall, kindsPresent, PresentKindsCache, readLibraryView, searchTerms, writeLibraryView, type LibraryView } from './libraryView';

const summaries = new Map<string, WorkflowSummary>([
  ['t2i', gatewaySummary({ workflow_key: 't2i', entry_title: '文生图', result_kind: 'image' })],
  ['song', gatewaySummary({ workflow_key: 'song', entry_title: '歌词成曲', result_kind: 'audio' })],
]);

function task(id: string, workflow: string, prompt: string, overrides: Partial<TaskRecord> = {}): TaskRecord {
  return {
    id,
    workflow_key: workflow,
    status: 'succeeded',
    params_json: { prompt },
    result_asset: { kind: workflow === 'song' ? 'audio' : 'image', mime_type: '', file_name: `${id}.bin` },
    created_at: '2025-03-07T01:05:03Z',
    updated_at: '2025-03-07T01:05:03Z',
    ...overrides,
  };
}

const wall = [
  task('run', 't2i', 'Red Fox at dawn', { status: 'running', result_asset: null }),
  task('fox', 't2i', 'Red Fox at dawn'),
  task('cat', 't2i', 'A sleepy cat'),
  task('ode', 'song', 'An ode to the sea'),
  task('doc', 'planner', 'Fox plan', { result_asset: { kind: 'json', mime_type: 'application/json', file_name: 'plan.json' } }),
];

const view = (patch: Partial<LibraryView> = {}): LibraryView => ({ query: '', show: 'all', kinds: [], ...patch });
const shownIds = (patch: Partial<LibraryView>, favourites: string[] = []) =>
  filterWall({ wall, summaries, facts: new CardFactsCache(), view: view(patch), favourites: new Set(favourites) }).map((t) => t.id);

describe('the library view', () => {
  it('splits the search into lower-cased terms on any whitespace', () => {
    expect(searchTerms('  Red\tFOX \n ')).toEqual(['red', 'fox']);
    expect(searchTerms('   ')).toEqual([]);
  });

  it.each([
    ['every term must match, in any order and case', { query: 'DAWN fox' }, ['run', 'fox']],
    ['a term of the tool title matches', { query: '歌词' }, ['ode']],
    ['a term of the kind label matches', { query: '音频' }, ['ode']],
    ['the text-result label matches', { query: '文本结果' }, ['doc']],
    ['no term matching leaves nothing', { query: 'fox whale' }, []],
    ['favourites only: finished ones, no running card', { show: 'favorites' as const }, ['fox']],
    ['the others: finished ones not kept', { show: 'others' as const }, ['cat', 'ode', 'doc']],
    ['kind chips keep the chosen kinds', { kinds: ['audio', 'json'] }, ['ode', 'doc']],
    ['the search combines with chips and the choice', { query: 'fox', kinds: ['image'], show: 'others' as const }, []],
    ['the search combines with chips', { query: 'fox', kinds: ['json'] }, ['doc']],
  ])('%s', (_name, patch, expected) => {
    expect(shownIds(patch, ['fox', 'run'])).toEqual(expected);
  });

  it('hands back the wall itself when nothing narrows it', () => {
    const facts = new CardFactsCache();
    expect(filterWall({ wall, summaries, facts, view: view({ query: '  ' }), favourites: new Set() })).toBe(wall);
  });

  it('offers a chip for each kind of result on the wall, in the usual order', () => {
    expect(kindsPresent({ wall: [...wall].reverse(), summaries, facts: new CardFactsCache() })).toEqual(['image', 'audio', 'json']);
  });

  describe('kinds kept from one wall to the next', () => {
    const replaced = (list: TaskRecord[], index: number, next: TaskRecord) => list.map((each, at) => (at === index ? next : each));
    const songAt = wall.findIndex((each) => each.workflow_key === 'song');
    // Each wall is tallied by the cache after the one before, and must match kinds found afresh.
    it.each<[string, TaskRecord[][]]>([
      ['the only song becomes an image', [wall, replaced(wall, songAt, task('s', 't2i', 'now a picture'))]],
      ['the only song loses its result', [wall, replaced(wall, songAt, task('s', 'song', 'gone', { result_asset: undefined, status: 'failed' }))]],
      ['a task of a kind not yet present', [wall, replaced(wall, 0, task('v', 't2i', 'clip', { result_asset: { kind: 'video', mime_type: '', file_name: 'v.mp4' } }))]],
      ['a task comes', [wall, [task('n', 'song', 'new'), ...wall]]],
      ['and back', [wall, replaced(wall, songAt, task('s', 't2i', 'x')), wall]],
    ])('%s', (_case, walls) => {
      const cache = new PresentKindsCache();
      const facts = new CardFactsCache();
      for (const each of walls) expect(cache.of({ wall: each, summaries, facts })).toEqual(kindsPresent({ wall: each, summaries, facts: new CardFactsCache() }));
    });

    it('gives the same array while the kinds stay', () => {
      const cache = new PresentKindsCache();
      const facts = new CardFactsCache();
      const kinds = cache.of({ wall, summaries, facts });
      expect(cache.of({ wall: replaced(wall, 0, task('run', 't2i', 'Red Fox at dawn', { status: 'running', result_asset: null, updated_at: 'later' })), summaries, facts })).toBe(kinds);
    });
  });

  it('reads its facts again when a task or its workflow changes', () => {
    const facts = new CardFactsCache();
    const fox = task('fox', 't2i', 'Red fox');
    expect(facts.of(fox, summaries.get('t2i')).text).toContain('文生图');
    expect(facts.of(fox, gatewaySummary({ workflow_key: 't2i', entry_title: '新标题' })).text).toContain('新标题');
  });

  it.each([
    ['the defaults leave the address bare', view(), 'lightbox=7'],
    ['every part is written', view({ query: 'red fox', show: 'favorites', kinds: ['image', 'video'] }), 'lightbox=7&show=favorites&q=red+fox&kind=image%2Cvideo'],
  ])('writes the address: %s', (_name, written, expected) => {
    expect(writeLibraryView(new URLSearchParams('lightbox=7&show=others'), written).toString()).toBe(expected);
  });

  it.each([
    ['an unknown choice reads as all', 'show=mine', view()],
    ['repeated and empty kinds read once', 'kind=image,,image, video', view({ kinds: ['image', 'video'] })],
    ['a full address reads back', 'q=%E7%8B%90&show=others&kind=audio', view({ query: '狐', show: 'others', kinds: ['audio'] })],
  ])('reads the address: %s', (_name, address, expected) => {
    expect(readLibraryView(new URLSearchParams(address))).toEqual(expected);
  });
});
