// The task list is polled every few seconds and is nearly always what it was, or that with one
// task moved on. Reading it (text decoding, parse, record decoding) and comparing it with the
// last list cost the page's thread more than the fetch itself once an account holds thousands of
// tasks, so the reading side works out what changed and the page's side only rebuilds the list
// from the records it already holds plus the few that are new. Both sides live in this module so
// that a page without a worker thread runs exactly the same code.

import { dictionary } from '@/lib/dictionary';
import { sameBytes } from '../sameBytes';
import { connectionFailedText, rawErrorText } from '../errors';
import { readTask, type TaskRecord } from '../records';

/**
 * What an answer changed against the list the reader read before. `base` names the list the
 * change applies to; -1 for a list read from nothing, which applies to any.
 */
export type TaskListChange =
  | { kind: 'unchanged'; version: number }
  | {
      kind: 'changed';
      base: number;
      version: number;
      /** For each record of the new list, where it stood in the old one, or -1 when it is new. */
      from: Int32Array;
      /** The new records, decoded, in list order. */
      fresh: TaskRecord[];
    };

/** Reads successive answers of one list, remembering the last readable one. */
export class TaskListReader {
  #bytes: ArrayBuffer | null = null;
  #texts: string[] = [];
  #version = 0;

  /**
   * The change this answer brings. `full` reads it as if nothing came before. An answer that is
   * not JSON throws the parser's SyntaxError and is forgotten, so the next identical one fails alike.
   */
  read(bytes: ArrayBuffer, full = false): TaskListChange {
    const known = this.#bytes !== null && !full;
    if (known && this.#bytes !== null && sameBytes(this.#bytes, bytes)) return { kind: 'unchanged', version: this.#version };
    const parsed: unknown = JSON.parse(new TextDecoder().decode(bytes));

    // Where each record of the last list stood, by its exact text; the same text decodes alike.
    const before = new Map<string, number[]>();
    if (known) {
      this.#texts.forEach((text, index) => {
        const places = before.get(text);
        if (places) places.push(index);
        else before.set(text, [index]);
      });
    }
    const texts: string[] = [];
    const from: number[] = [];
    const fresh: TaskRecord[] = [];
    for (const element of Array.isArray(parsed) ? (parsed as unknown[]) : []) {
      const text = JSON.stringify(element);
      const places = before.get(text);
      const place = places?.shift();
      if (place !== undefined) {
        texts.push(text);
        from.push(place);
        continue;
      }
      // An element the decoder cannot read is left out, as reading the list whole leaves it out.
      const task = readTask(element);
      if (task === null) continue;
      texts.push(text);
      from.push(-1);
      fresh.push(task);
    }

    const same = known && fresh.length === 0 && from.length === this.#texts.length && from.every((place, index) => place === index);
    this.#bytes = bytes;
    this.#texts = texts;
    if (same) return { kind: 'unchanged', version: this.#version };
    const base = known ? this.#version : -1;
    this.#version += 1;
    return { kind: 'changed', base, version: this.#version, from: Int32Array.from(from), fresh };
  }
}

/**
 * The list a change leads to from `previous` (the list of the version it names as its base): the
 * records that stayed are the very objects `previous` holds, so nothing that shows them renders
 * again. The new ones may have crossed a thread, which keeps no prototypes, so their parameters
 * become a dictionary again.
 */
export function applyTaskListChange(previous: readonly TaskRecord[], change: Extract<TaskListChange, { kind: 'changed' }>): TaskRecord[] {
  const { from, fresh } = change;
  const list = new Array<TaskRecord>(from.length);
  let next = 0;
  for (let index = 0; index < from.length; index++) {
    const place = from[index] ?? -1;
    const kept = place >= 0 ? previous[place] : undefined;
    if (kept !== undefined) {
      list[index] = kept;
      continue;
    }
    const task = fresh[next++];
    if (task === undefined) throw new Error('task list change names more new records than it carries');
    list[index] = { ...task, params_json: dictionary(Object.entries(task.params_json)) };
  }
  return list;
}

/** One poll of the list, as the page asks for it. */
export interface TaskListRequest {
  id: number;
  gatewayUrl: string;
  accessToken: string;
  /** Read the answer as if nothing came before. */
  full: boolean;
}

export const taskListPath = '/api/v1/tasks';

/** A watch of the list from the desktop host: when its first poll comes, and how often the next. */
export interface TaskListWatchTiming {
  delayMs: number;
  intervalMs: number;
}

export interface TaskListWatchRequest extends TaskListWatchTiming {
  watchId: string;
  gatewayUrl: string;
  accessToken: string;
}

/**
 * How a watch ended: with something the page must read the list again for (a failed or refused
 * poll, which the page words and renews its session for as its own reads do); or stopped. The
 * changes it read before come to the page as they are read.
 */
export type TaskListWatchEnd = { type: 'stale' } | { type: 'stopped' };

/** How a poll ended; the page turns each into what its request layer gives for it. */
export type TaskListReply =
  | { id: number; type: 'answer'; status: number; change: TaskListChange }
  /** The gateway refused: its status and body, for the page to word as it words every refusal. */
  | { id: number; type: 'refused'; status: number; contentType: string | null; body: string }
  /** No answer at all. */
  | { id: number; type: 'failed'; rawError: string }
  /** An answer that arrived but could not be read. */
  | { id: number; type: 'unreadable'; status: number; name: string; message: string };

/** Fetches the list and reads it: the same in a worker thread and, without one, on the page's. */
export async function answerTaskListRequest(request: TaskListRequest, reader: TaskListReader): Promise<TaskListReply> {
  const { id } = request;
  let response: Response;
  try {
    response = await fetch(request.gatewayUrl + taskListPath, {
      method: 'GET',
      // The headers of every other request the page sends with its session.
      headers: { Authorization: `Bearer ${request.accessToken}`, 'Content-Type': 'application/json' },
    });
  } catch (error) {
    // Engines word a failed connection differently; the request layer says "Failed to fetch" for all.
    return { id, type: 'failed', rawError: error instanceof TypeError ? connectionFailedText : rawErrorText(error) };
  }
  try {
    if (!response.ok) {
      return { id, type: 'refused', status: response.status, contentType: response.headers.get('content-type'), body: await response.text() };
    }
    return { id, type: 'answer', status: response.status, change: reader.read(await response.arrayBuffer(), request.full) };
  } catch (error) {
    const name = error instanceof Error ? error.name : 'Error';
    return { id, type: 'unreadable', status: response.status, name, message: rawErrorText(error) };
  }
}

/** The side of a worker thread the list's reading needs. */
export interface TaskListScope {
  onmessage: ((event: MessageEvent<TaskListRequest>) => void) | null;
  postMessage: (message: TaskListReply, transfer: Transferable[]) => void;
}

/** Answers the page's polls in a worker thread, one at a time, each read against the list read just before. */
export function serveTaskLists(scope: TaskListScope): void {
  const reader = new TaskListReader();
  let queue = Promise.resolve();
  // Whatever goes wrong here, the page hears of it: a poll it never hears back from would wait for good.
  const failure = (id: number, error: unknown): TaskListReply => ({
    id,
    type: 'unreadable',
    status: 0,
    name: error instanceof Error ? error.name : 'Error',
    message: rawErrorText(error),
  });
  const answer = async (request: TaskListRequest) => {
    let reply: TaskListReply;
    try {
      reply = await answerTaskListRequest(request, reader);
    } catch (error) {
      reply = failure(request.id, error);
    }
    try {
      scope.postMessage(reply, reply.type === 'answer' && reply.change.kind === 'changed' ? [reply.change.from.buffer] : []);
    } catch (error) {
      scope.postMessage(failure(request.id, error), []);
    }
  };
  scope.onmessage = (event) => {
    const request = event.data;
    queue = queue.then(() => answer(request));
  };
}
