import type { TaskRecord } from '@/lib/gateway';
import { hasTaskResult, isFinishedTask } from '@/shared';

export interface GalleryLists {
  /** Tasks with a result, finished or not, in the gateway's order. */
  withResult: TaskRecord[];
  /** Running tasks without a result first, then every task with a result. */
  wall: TaskRecord[];
}

/** Finished tasks without a result (failed or cancelled ones) have no place on the wall. */
export function galleryLists(tasks: readonly TaskRecord[]): GalleryLists {
  const withResult: TaskRecord[] = [];
  const waiting: TaskRecord[] = [];
  for (const task of tasks) {
    if (hasTaskResult(task)) withResult.push(task);
    else if (!isFinishedTask(task)) waiting.push(task);
  }
  return { withResult, wall: [...waiting, ...withResult] };
}

/** The first cards load their media at once; the rest wait until they come near the screen. */
export const priorityCardCount = 8;

/** Keeps a selection that still names a result; otherwise the first result, or none. */
export function keptSelection(selected: string | null, resultIds: ReadonlySet<string>, firstId: string | null): string | null {
  if (firstId === null) return null;
  return selected !== null && resultIds.has(selected) ? selected : firstId;
}

/** An open view on a result that no longer exists closes. */
export const stillListed = (id: string | null, resultIds: ReadonlySet<string>): string | null =>
  id !== null && resultIds.has(id) ? id : null;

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

export interface GalleryState {
  selected: string | null;
  lightbox: string | null;
  deleteRequest: string | null;
}

export const initialGalleryState: GalleryState = { selected: null, lightbox: null, deleteRequest: null };

export type GalleryAction =
  | { type: 'listed'; resultIds: ReadonlySet<string>; firstId: string | null }
  | { type: 'activate'; id: string; opens: boolean }
  | { type: 'request-delete'; id: string }
  | { type: 'close-lightbox' }
  | { type: 'close-dialog' }
  | { type: 'escape' }
  | { type: 'deleted'; id: string };

const same = (state: GalleryState, next: GalleryState): GalleryState =>
  state.selected === next.selected && state.lightbox === next.lightbox && state.deleteRequest === next.deleteRequest ? state : next;

export function galleryReducer(state: GalleryState, action: GalleryAction): GalleryState {
  switch (action.type) {
    case 'listed':
      return same(state, {
        selected: keptSelection(state.selected, action.resultIds, action.firstId),
        lightbox: stillListed(state.lightbox, action.resultIds),
        deleteRequest: stillListed(state.deleteRequest, action.resultIds),
      });
    case 'activate':
      return same(state, { ...state, selected: action.id, lightbox: action.opens ? action.id : state.lightbox });
    case 'request-delete':
      return same(state, { ...state, deleteRequest: action.id });
    case 'close-lightbox':
      return same(state, { ...state, lightbox: null });
    case 'close-dialog':
      return same(state, { ...state, deleteRequest: null });
    case 'escape':
      // The dialog sits above the lightbox, so it goes first.
      if (state.deleteRequest !== null) return { ...state, deleteRequest: null };
      return same(state, { ...state, lightbox: null });
    case 'deleted':
      return same(state, {
        selected: state.selected === action.id ? null : state.selected,
        lightbox: state.lightbox === action.id ? null : state.lightbox,
        deleteRequest: state.deleteRequest === action.id ? null : state.deleteRequest,
      });
  }
}
