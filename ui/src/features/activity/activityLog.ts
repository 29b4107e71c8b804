import type { Tone } from '@/shared';
import { compareTimes, type ActivityEntry, type ActivitySource } from './activityEntries';

export type SortDirection = 'desc' | 'asc';
export type SourceFilter = 'all' | ActivitySource;
export type StatusFilter = 'all' | Tone;

export const pageSizes = [10, 20, 50] as const;

export interface ActivityLogState {
  search: string;
  source: SourceFilter;
  category: string;
  status: StatusFilter;
  sort: SortDirection;
  page: number;
  pageSize: number;
  expanded: readonly string[];
}

export const initialActivityLogState: ActivityLogState = {
  search: '',
  source: 'all',
  category: 'all',
  status: 'all',
  sort: 'desc',
  page: 1,
  pageSize: 10,
  expanded: [],
};

export type ActivityLogAction =
  | { type: 'search'; text: string }
  | { type: 'source'; value: SourceFilter }
  | { type: 'category'; value: string }
  | { type: 'status'; value: StatusFilter }
  | { type: 'sort'; value: SortDirection }
  | { type: 'page-size'; value: number }
  | { type: 'previous-page'; shownPage: number }
  | { type: 'next-page'; shownPage: number; pages: number }
  | { type: 'toggle'; id: string }
  | { type: 'clear' };

/** Every narrowing of the list starts again on the first page; expansion survives it. */
export function activityLogReducer(state: ActivityLogState, action: ActivityLogAction): ActivityLogState {
  switch (action.type) {
    case 'search':
      return { ...state, search: action.text, page: 1 };
    case 'source':
      return { ...state, source: action.value, page: 1 };
    case 'category':
      return { ...state, category: action.value, page: 1 };
    case 'status':
      return { ...state, status: action.value, page: 1 };
    case 'sort':
      return { ...state, sort: action.value, page: 1 };
    case 'page-size':
      return { ...state, pageSize: action.value, page: 1 };
    case 'previous-page':
      return { ...state, page: Math.max(1, action.shownPage - 1) };
    case 'next-page':
      return { ...state, page: Math.min(action.pages, action.shownPage + 1) };
    case 'toggle':
      return {
        ...state,
        expanded: state.expanded.includes(action.id)
          ? state.expanded.filter((id) => id !== action.id)
          : [...state.expanded, action.id],
      };
    case 'clear':
      return { ...initialActivityLogState, pageSize: state.pageSize };
  }
}

export interface CategoryOption {
  value: string;
  label: string;
}

/** One option per category, in the order the categories first occur in the newest-first list. */
export function categoryOptions(entries: readonly ActivityEntry[]): CategoryOption[] {
  const options = new Map<string, string>();
  for (const entry of entries) {
    if (!options.has(entry.categoryKey)) options.set(entry.categoryKey, entry.categoryLabel);
  }
  return [...options].map(([value, label]) => ({ value, label }));
}

export type ToneCounts = Record<Tone, number>;

export interface ActivityLogView {
  /** Events that pass the filters, over all pages. */
  total: number;
  pages: number;
  /** The page number capped at the page count. */
  shownPage: number;
  rows: ActivityEntry[];
  counts: ToneCounts;
}

export function activityLogView(entries: readonly ActivityEntry[], state: ActivityLogState): ActivityLogView {
  const needle = state.search.trim().toLowerCase();
  const kept = entries
    .filter(
      (entry) =>
        (state.source === 'all' || entry.source === state.source) &&
        (state.category === 'all' || entry.categoryKey === state.category) &&
        (state.status === 'all' || entry.tone === state.status) &&
        (needle === '' || entry.searchableText.toLowerCase().includes(needle)),
    )
    .sort((a, b) => compareTimes(a, b, state.sort));
  const pages = Math.max(1, Math.ceil(kept.length / state.pageSize));
  const shownPage = Math.min(Math.max(1, state.page), pages);
  const start = (shownPage - 1) * state.pageSize;
  const counts: ToneCounts = { success: 0, warning: 0, danger: 0, default: 0 };
  for (const entry of kept) counts[entry.tone] += 1;
  return { total: kept.length, pages, shownPage, rows: kept.slice(start, start + state.pageSize), counts };
}
