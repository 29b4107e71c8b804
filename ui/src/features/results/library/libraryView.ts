// Which results the wall shows: the search, the favourites choice and the kind chips. They live in
// the page's address, so Back and Forward bring a view back as it was.

import type { TaskRecord, WorkflowSummary } from '@/lib/gateway';
import { changedPositions, hasTaskResult, isFinishedTask, resolveResultKind, resultKindLabel, taskPromptLine } from '@/shared';

export type ShowChoice = 'all' | 'favorites' | 'others';

export interface LibraryView {
  query: string;
  show: ShowChoice;
  /** Result kinds to show; none chosen shows every kind. */
  kinds: readonly string[];
}

export const queryParam = 'q';
export const showParam = 'show';
export const kindParam = 'kind';

export const showChoices: readonly { value: ShowChoice; label: string }[] = [
  { value: 'all', label: '全部作品' },
  { value: 'favorites', label: '已收藏' },
  { value: 'others', label: '未收藏' },
];

const isShowChoice = (value: string | null): value is ShowChoice =>
  value === 'all' || value === 'favorites' || value === 'others';

/** An address written by hand reads as the nearest sensible view: unknown parts are ignored. */
export function readLibraryView(params: URLSearchParams): LibraryView {
  const show = params.get(showParam);
  const kinds = (params.get(kindParam) ?? '')
    .split(',')
    .map((kind) => kind.trim())
    .filter((kind, index, all) => kind !== '' && all.indexOf(kind) === index);
  return { query: params.get(queryParam) ?? '', show: isShowChoice(show) ? show : 'all', kinds };
}

/** The address's parameters for a view; the defaults are left out, other parameters kept. */
export function writeLibraryView(params: URLSearchParams, view: LibraryView): URLSearchParams {
  const next = new URLSearchParams(params);
  if (view.query === '') next.delete(queryParam);
  else next.set(queryParam, view.query);
  if (view.show === 'all') next.delete(showParam);
  else next.set(showParam, view.show);
  if (view.kinds.length === 0) next.delete(kindParam);
  else next.set(kindParam, view.kinds.join(','));
  return next;
}

/** Every whitespace-separated term, lower-cased; all of them must match. */
export const searchTerms = (query: string): string[] =>
  query
    .toLowerCase()
    .split(/\s+/)
    .filter((term) => term !== '');

export interface CardFacts {
  kind: string;
  /** The prompt line, the tool's title and the kind's label, lower-cased, for the search. */
  text: string;
}

/**
 * Facts of a task for filtering, kept per task object: polls hand back the same object for a task
 * that did not change, so a keystroke on a wall of thousands only compares text.
 */
export class CardFactsCache {
  private readonly facts = new WeakMap<TaskRecord, { summary: WorkflowSummary | undefined; facts: CardFacts }>();

  of(task: TaskRecord, summary: WorkflowSummary | undefined): CardFacts {
    const kept = this.facts.get(task);
    if (kept && kept.summary === summary) return kept.facts;
    const kind = resolveResultKind(task, summary);
    const title = summary ? summary.entry_title : task.workflow_key;
    const facts = { kind, text: `${taskPromptLine(task)}\n${title}\n${resultKindLabel(kind)}`.toLowerCase() };
    this.facts.set(task, { summary, facts });
    return facts;
  }
}

/** Result kinds in the order the chips show them; kinds this client does not know come last. */
const kindOrder = ['image', 'video', 'audio', 'json', 'binary'];

const byKindOrder = (a: string, b: string): number => {
  const left = kindOrder.indexOf(a);
  const right = kindOrder.indexOf(b);
  if (left === -1 && right === -1) return a.localeCompare(b);
  if (left === -1) return 1;
  if (right === -1) return -1;
  return left - right;
};

export interface FilterInput {
  wall: readonly TaskRecord[];
  summaries: ReadonlyMap<string, WorkflowSummary>;
  facts: CardFactsCache;
  view: LibraryView;
  favourites: ReadonlySet<string>;
}

type KindsInput = Pick<FilterInput, 'wall' | 'summaries' | 'facts'>;

/** The kinds of the results on the wall, for its chips. */
export const kindsPresent = (input: KindsInput): string[] => kindsOf(kindTally(input));

function kindTally({ wall, summaries, facts }: KindsInput): Map<string, number> {
  const tally = new Map<string, number>();
  for (const task of wall) if (hasTaskResult(task)) count(tally, facts.of(task, summaries.get(task.workflow_key)).kind, 1);
  return tally;
}

const count = (tally: Map<string, number>, kind: string, by: number) => tally.set(kind, (tally.get(kind) ?? 0) + by);
const kindsOf = (tally: ReadonlyMap<string, number>): string[] =>
  [...tally].filter(([, results]) => results > 0).map(([kind]) => kind).sort(byKindOrder);
const sameKinds = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((kind, index) => kind === b[index]);

/**
 * The kinds present on one wall after another. A wall that differs from the last in a few task
 * objects is tallied by those alone, and the same kinds come back as the same array, so the chips
 * need not render again.
 */
export class PresentKindsCache {
  #last: { wall: readonly TaskRecord[]; summaries: ReadonlyMap<string, WorkflowSummary>; tally: Map<string, number>; kinds: string[] } | null = null;

  of(input: KindsInput): string[] {
    const { wall, summaries, facts } = input;
    const last = this.#last;
    if (last !== null && last.wall === wall && last.summaries === summaries) return last.kinds;
    const changed = last !== null && last.summaries === summaries ? changedPositions(last.wall, wall) : null;
    let tally: Map<string, number>;
    if (last === null || changed === null) tally = kindTally(input);
    else {
      tally = new Map(last.tally);
      const kindOf = (task: TaskRecord) => facts.of(task, summaries.get(task.workflow_key)).kind;
      for (const index of changed) {
        const before = last.wall[index];
        const after = wall[index];
        if (before !== undefined && hasTaskResult(before)) count(tally, kindOf(before), -1);
        if (after !== undefined && hasTaskResult(after)) count(tally, kindOf(after), 1);
      }
    }
    const kinds = kindsOf(tally);
    this.#last = { wall, summaries, tally, kinds: last !== null && sameKinds(last.kinds, kinds) ? last.kinds : kinds };
    return this.#last.kinds;
  }
}

/** Whether the view narrows the wall at all. */
export const isFiltered = (view: LibraryView): boolean => searchTerms(view.query).length > 0 || view.show !== 'all' || view.kinds.length > 0;

/**
 * The wall as the view shows it, in the wall's order. Running cards are no one's favourite and
 * show under "all" only.
 */
export function filterWall({ wall, summaries, facts, view, favourites }: FilterInput): readonly TaskRecord[] {
  if (!isFiltered(view)) return wall;
  const terms = searchTerms(view.query);
  const kinds = new Set(view.kinds);
  return wall.filter((task) => {
    if (view.show !== 'all') {
      if (!isFinishedTask(task)) return false;
      if (favourites.has(task.id) !== (view.show === 'favorites')) return false;
    }
    if (kinds.size === 0 && terms.length === 0) return true;
    const { kind, text } = facts.of(task, summaries.get(task.workflow_key));
    if (kinds.size > 0 && !kinds.has(kind)) return false;
    return terms.every((term) => text.includes(term));
  });
}
