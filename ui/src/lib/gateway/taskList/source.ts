import { isDesktopHost, readTaskListNative, stopTaskListWatch, watchTaskListNative, type AuthState } from '@/lib/bridge';
import { gatewayUrl } from '../config';
import type { TaskRecord } from '../records';
import {
  answerMessage,
  getTrace,
  sessionHeaders,
  traceSuccess,
  tracedRefusal,
  tracedTransportFailure,
  type TraceStart,
} from '../request';
import {
  TaskListReader,
  answerTaskListRequest,
  applyTaskListChange,
  type TaskListChange,
  taskListPath,
  type TaskListReply,
  type TaskListRequest,
  type TaskListWatchEnd,
  type TaskListWatchRequest,
  type TaskListWatchTiming,
} from './reader';
import { HostTaskListReader } from './hostReader';

/** The part of a worker the list needs: a worker, the host's reader, or a test's own. */
export interface TaskListWorker {
  postMessage(request: TaskListRequest): void;
  addEventListener(type: 'message' | 'error' | 'messageerror', listener: (event: { readonly data: TaskListReply }) => void): void;
  terminate(): void;
  /** A reader in the desktop host can also watch the list there; see TaskListSource.watch. */
  watch?(request: TaskListWatchRequest, onChange: (change: TaskListChange) => void): Promise<TaskListWatchEnd>;
  stopWatch?(watchId: string): void;
}

/** How a watch ended: the page must read the list itself, or it was stopped. */
export type TaskListWatchResult = 'stale' | 'stopped';

interface Waiting {
  request: TaskListRequest;
  trace: TraceStart;
  resolve: (list: TaskRecord[]) => void;
  reject: (error: unknown) => void;
}

// The failures a reply can name are rebuilt as what the page's own reading would have thrown.
const errorTypes: Readonly<Record<string, new (message: string) => Error>> = { SyntaxError, TypeError, RangeError };

function rebuiltError(name: string, message: string): Error {
  const type = Object.hasOwn(errorTypes, name) ? errorTypes[name] : undefined;
  if (type) return new type(message);
  const error = new Error(message);
  if (name !== 'Error') error.name = name;
  return error;
}

/**
 * The polled task list, fetched and read by a worker thread when the page can start one, else on
 * the page's own thread by the same code. The page keeps the list it last built; each answer
 * either leaves it as it is (the very same array, so nothing that shows it renders again) or
 * rebuilds it around the records that stayed.
 *
 * Replies are applied in the order they come, which is the order the reader read them in; a reply
 * that does not follow from the list held (which should never happen) is asked for again whole.
 */
export class TaskListSource {
  readonly #startWorker: () => TaskListWorker | null;
  #worker: TaskListWorker | null | undefined;
  #local: TaskListReader | null = null;
  #list: TaskRecord[] = [];
  #version = 0;
  #nextId = 1;
  readonly #waiting = new Map<number, Waiting>();
  #watchId: string | null = null;

  constructor(startWorker: () => TaskListWorker | null) {
    this.#startWorker = startWorker;
  }

  /** The list as the session's user sees it now; fails as the request layer fails a GET. */
  list(session: AuthState): Promise<TaskRecord[]> {
    const headers = sessionHeaders(session);
    const request: TaskListRequest = { id: this.#nextId++, gatewayUrl, accessToken: session.access_token, full: false };
    return new Promise((resolve, reject) => {
      this.#waiting.set(request.id, { request, trace: getTrace(taskListPath, headers), resolve, reject });
      this.#send(request);
    });
  }

  /** Whether the list can be watched where it is read, with nothing asked of the page meanwhile. */
  canWatch(): boolean {
    return typeof this.#workerOrNone()?.watch === 'function';
  }

  /**
   * Waits while the list is polled where it is read and found as it was, handing `onList` the new
   * list, built as a read builds it, each time it changed. It ends when something happened that
   * the page reads the list again for ('stale'), or when it was stopped or replaced. One watch at
   * a time: a new one ends the one before. Rejects where the list cannot be watched.
   */
  async watch(session: AuthState, timing: TaskListWatchTiming, onList: (list: TaskRecord[]) => void): Promise<TaskListWatchResult> {
    const worker = this.#workerOrNone();
    if (!worker?.watch) throw new Error('the task list cannot be watched here');
    const watchId = String(this.#nextId++);
    this.#watchId = watchId;
    let lost = false;
    const end = await worker.watch({ watchId, gatewayUrl, accessToken: session.access_token, ...timing }, (change) => {
      if (lost) return;
      if (this.#take(change)) {
        onList(this.#list);
        return;
      }
      lost = true;
      worker.stopWatch?.(watchId);
    });
    if (this.#watchId === watchId) this.#watchId = null;
    return lost ? 'stale' : end.type;
  }

  /** Ends the watch that waits, if any; it answers 'stopped'. */
  stopWatching(): void {
    const watchId = this.#watchId;
    this.#watchId = null;
    if (watchId !== null) this.#worker?.stopWatch?.(watchId);
  }

  #send(request: TaskListRequest): void {
    const worker = this.#workerOrNone();
    if (worker) {
      worker.postMessage(request);
      return;
    }
    this.#local ??= new TaskListReader();
    void answerTaskListRequest(request, this.#local).then((reply) => this.#onReply(reply));
  }

  /** Applies a change to the list held; false, and nothing changed, when it does not follow from that list. */
  #take(change: TaskListChange): boolean {
    const follows = change.kind === 'unchanged' ? change.version === this.#version : change.base === -1 || change.base === this.#version;
    if (!follows) return false;
    if (change.kind === 'changed') {
      this.#list = applyTaskListChange(this.#list, change);
      this.#version = change.version;
    }
    return true;
  }

  #workerOrNone(): TaskListWorker | null {
    if (this.#worker !== undefined) return this.#worker;
    let worker: TaskListWorker | null = null;
    try {
      worker = this.#startWorker();
    } catch {
      worker = null;
    }
    this.#worker = worker;
    if (worker) {
      worker.addEventListener('message', (event) => this.#onReply(event.data));
      // A worker that cannot load or dies leaves its polls to the page's own thread.
      worker.addEventListener('error', () => this.#abandonWorker(worker));
      worker.addEventListener('messageerror', () => this.#abandonWorker(worker));
    }
    return worker;
  }

  #abandonWorker(worker: TaskListWorker): void {
    if (this.#worker !== worker) return;
    this.#worker = null;
    worker.terminate();
    for (const waiting of this.#waiting.values()) this.#send({ ...waiting.request, full: true });
  }

  #onReply(reply: TaskListReply): void {
    const waiting = this.#waiting.get(reply.id);
    if (!waiting) return;
    const { trace } = waiting;
    if (reply.type === 'answer' && !this.#take(reply.change)) {
      this.#send({ ...waiting.request, full: true });
      return;
    }
    this.#waiting.delete(reply.id);
    switch (reply.type) {
      case 'answer':
        traceSuccess(trace, reply.status);
        waiting.resolve(this.#list);
        return;
      case 'refused':
        waiting.reject(tracedRefusal(trace, reply.status, answerMessage(reply.body, reply.contentType)));
        return;
      case 'failed':
        waiting.reject(tracedTransportFailure(trace, reply.rawError));
        return;
      case 'unreadable':
        // The answer itself came; only reading it failed.
        if (reply.status >= 200 && reply.status <= 299) traceSuccess(trace, reply.status);
        waiting.reject(rebuiltError(reply.name, reply.message));
    }
  }
}

/**
 * Where the list is read: in the desktop host, which keeps it off the page's process altogether;
 * else in the list's own worker, or on the page where it cannot start one (as under test).
 */
export function startTaskListReader(): TaskListWorker | null {
  if (isDesktopHost()) return new HostTaskListReader(readTaskListNative, { watch: watchTaskListNative, stop: stopTaskListWatch });
  return startTaskListWorker();
}

function startTaskListWorker(): TaskListWorker | null {
  if (typeof Worker === 'undefined') return null;
  return new Worker(new URL('./taskList.worker.ts', import.meta.url), { type: 'module', name: 'task-list' });
}
