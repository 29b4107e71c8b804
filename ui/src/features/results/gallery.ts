import type { TaskRecord, WorkflowSummary } from '@/lib/gateway';
import { changedPositions, hasTaskResult, isFinishedTask, isMediaKind, resolveResultKind } from '@/shared';

export interface GalleryLists {
  /** Tasks with a result, finished or not, in the gateway's order. */
  withResult: TaskRecord[];
  /** Running tasks without a result first, then every task with a result. */
  wall: TaskRecord[];
}

/** Finished tasks without a result (failed or cancelled ones) have no place on the wall. */
export const galleryLists = (tasks: readonly TaskRecord[]): GalleryLists => placedLists(tasks).lists;

// Where each task of a list went: its index among the results, -1 - its index among the waiting,
// or `leftOut` for a finished task without a result.
const leftOut = -0x80000000;
const placeOf = (task: TaskRecord, results: number, waiting: number): number =>
  hasTaskResult(task) ? results : isFinishedTask(task) ? leftOut : -1 - waiting;
const sameShelf = (place: number, task: TaskRecord): boolean =>
  hasTaskResult(task) ? place >= 0 : isFinishedTask(task) ? place === leftOut : place < 0 && place !== leftOut;

function placedLists(tasks: readonly TaskRecord[]): { lists: GalleryLists; places: Int32Array } {
  const withResult: TaskRecord[] = [];
  const waiting: TaskRecord[] = [];
  const places = new Int32Array(tasks.length);
  tasks.forEach((task, index) => {
    const place = placeOf(task, withResult.length, waiting.length);
    places[index] = place;
    if (place >= 0) withResult.push(task);
    else if (place !== leftOut) waiting.push(task);
  });
  return { lists: { withResult, wall: waiting.length === 0 ? withResult : [...waiting, ...withResult] }, places };
}

/**
 * The lists of one task list after another. A list whose few changed tasks each stay where they
 * were (with a result, waiting, or left out) has those put in place in copies of the last lists,
 * without a look at every other task.
 */
export class GalleryListsCache {
  #last: { tasks: readonly TaskRecord[]; lists: GalleryLists; places: Int32Array } | null = null;

  of(tasks: readonly TaskRecord[]): GalleryLists {
    const last = this.#last;
    if (last?.tasks === tasks) return last.lists;
    const changed = last === null ? null : changedPositions(last.tasks, tasks);
    const lists = last === null || changed === null ? null : replacedIn(last, tasks, changed);
    if (last !== null && lists !== null) {
      this.#last = { tasks, lists, places: last.places };
      return lists;
    }
    const placed = placedLists(tasks);
    this.#last = { tasks, ...placed };
    return placed.lists;
  }
}

function replacedIn(last: { lists: GalleryLists; places: Int32Array }, tasks: readonly TaskRecord[], changed: readonly number[]): GalleryLists | null {
  const placed: [number, TaskRecord][] = [];
  for (const index of changed) {
    const place = last.places[index];
    const task = tasks[index];
    if (place === undefined || task === undefined || !sameShelf(place, task)) return null;
    if (place !== leftOut) placed.push([place, task]);
  }
  if (placed.length === 0) return last.lists;
  const waitingCount = last.lists.wall.length - last.lists.withResult.length;
  const wall = [...last.lists.wall];
  for (const [place, task] of placed) wall[place >= 0 ? waitingCount + place : -1 - place] = task;
  return { withResult: waitingCount === 0 ? wall : wall.slice(waitingCount), wall };
}

/** The first cards load their media at once; the rest wait until they come near the screen. */
export const priorityCardCount = 8;

/** Keeps a selection that still names a result; otherwise the first result, or none. */
export function keptSelection(selected: string | null, isListed: (id: string) => boolean, firstId: string | null): string | null {
  if (firstId === null) return null;
  return selected !== null && isListed(selected) ? selected : firstId;
}

/** An open view on a result that no longer exists closes. */
export const stillListed = (id: string | null, isListed: (id: string) => boolean): string | null =>
  id !== null && isListed(id) ? id : null;

/**
 * Whether a result is listed, for the few ids a page holds views on: each is looked for once in
 * the list. A set of every result would cost a poll of thousands more than all else it does.
 */
export function listedIn(results: readonly TaskRecord[]): (id: string) => boolean {
  const known = new Map<string, boolean>();
  return (id) => {
    let listed = known.get(id);
    if (listed === undefined) {
      listed = results.some((task) => task.id === id);
      known.set(id, listed);
    }
    return listed;
  };
}

export const minZoom = 0.5;
export const maxZoom = 6;
export const zoomButtonStep = 0.25;
export const zoomWheelStep = 0.12;

/** Two decimals, within the limits, so repeated steps never drift. */
export function clampZoom(zoom: number): number {
  const rounded = Math.round(zoom * 100) / 100;
  return Math.min(maxZoom, Math.max(minZoom, rounded));
}

/** Scrolling up (a negative vertical delta) zooms in. */
export const wheelZoom = (zoom: number, deltaY: number): number => clampZoom(zoom + (deltaY < 0 ? zoomWheelStep : -zoomWheelStep));

export const zoomPercent = (zoom: number): string => `${Math.round(zoom * 100)}%`;

/** The name the save dialog suggests: the result's own file name, else the task id with ".bin". */
export function suggestedFileName(task: Pick<TaskRecord, 'id' | 'result_asset'>): string {
  const name = task.result_asset?.file_name;
  return typeof name === 'string' && name !== '' ? name : `${task.id}.bin`;
}

export function lightboxLabel(kind: string): string {
  if (kind === 'video') return '视频大屏预览';
  if (kind === 'audio') return '音频大屏预览';
  return '图片高清预览';
}

/**
 * The results the lightbox can step through, in the wall's order: finished ones whose kind it
 * shows. The open result stays in the order even when it is not one of them, so that stepping
 * from it goes to its neighbours on the wall.
 */
export function lightboxOrder(
  wall: readonly TaskRecord[],
  summaries: ReadonlyMap<string, WorkflowSummary>,
  open: string | null,
): string[] {
  return wall
    .filter(
      (task) =>
        task.id === open ||
        (isFinishedTask(task) && hasTaskResult(task) && isMediaKind(resolveResultKind(task, summaries.get(task.workflow_key)))),
    )
    .map((task) => task.id);
}

export type LightboxMove = 'previous' | 'next' | 'first' | 'last';

/** Where a move leads from the open result, or null when it stays put: the ends do not wrap. */
export function lightboxStep(order: readonly string[], open: string, move: LightboxMove): string | null {
  const at = order.indexOf(open);
  if (at === -1) return null;
  const target = move === 'first' ? 0 : move === 'last' ? order.length - 1 : move === 'previous' ? at - 1 : at + 1;
  const id = order[target];
  return id === undefined || target === at ? null : id;
}

/** The folder a saved file went to, as the notice names it. */
export function savedFolder(path: string): string {
  const cut = path.replace(/\/+$/, '').lastIndexOf('/');
  if (cut === -1) return path;
  return cut === 0 ? '/' : path.slice(0, cut);
}

export interface ContextMenu {
  id: string;
  x: number;
  y: number;
}

export interface GalleryState {
  selected: string | null;
  lightbox: string | null;
  deleteRequest: string | null;
  /** The card menu that offers running a result again next to deleting it. */
  menu: ContextMenu | null;
}

export const initialGalleryState: GalleryState = { selected: null, lightbox: null, deleteRequest: null, menu: null };

export type GalleryAction =
  | { type: 'listed'; isListed: (id: string) => boolean; firstId: string | null }
  | { type: 'activate'; id: string; opens: boolean }
  | { type: 'request-delete'; id: string }
  | { type: 'open-menu'; menu: ContextMenu }
  | { type: 'close-menu' }
  | { type: 'close-lightbox' }
  | { type: 'close-dialog' }
  | { type: 'escape' }
  | { type: 'deleted'; id: string };

const same = (state: GalleryState, next: GalleryState): GalleryState =>
  state.selected === next.selected &&
  state.lightbox === next.lightbox &&
  state.deleteRequest === next.deleteRequest &&
  state.menu === next.menu
    ? state
    : next;

const menuStillListed = (menu: ContextMenu | null, isListed: (id: string) => boolean): ContextMenu | null =>
  menu !== null && isListed(menu.id) ? menu : null;

export function galleryReducer(state: GalleryState, action: GalleryAction): GalleryState {
  switch (action.type) {
    case 'listed':
      return same(state, {
        selected: keptSelection(state.selected, action.isListed, action.firstId),
        lightbox: stillListed(state.lightbox, action.isListed),
        deleteRequest: stillListed(state.deleteRequest, action.isListed),
        menu: menuStillListed(state.menu, action.isListed),
      });
    case 'activate':
      return same(state, { ...state, selected: action.id, lightbox: action.opens ? action.id : state.lightbox, menu: null });
    case 'request-delete':
      return same(state, { ...state, deleteRequest: action.id, menu: null });
    case 'open-menu':
      return { ...state, menu: action.menu };
    case 'close-menu':
      return same(state, { ...state, menu: null });
    case 'close-lightbox':
      return same(state, { ...state, lightbox: null });
    case 'close-dialog':
      return same(state, { ...state, deleteRequest: null });
    case 'escape':
      // The menu and the dialog sit above the lightbox, so they go first.
      if (state.menu !== null) return { ...state, menu: null };
      if (state.deleteRequest !== null) return { ...state, deleteRequest: null };
      return same(state, { ...state, lightbox: null });
    case 'deleted':
      return same(state, {
        selected: state.selected === action.id ? null : state.selected,
        lightbox: state.lightbox === action.id ? null : state.lightbox,
        deleteRequest: state.deleteRequest === action.id ? null : state.deleteRequest,
        menu: state.menu?.id === action.id ? null : state.menu,
      });
  }
}
