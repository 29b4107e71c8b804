// The task list read by the desktop host. A worker keeps the reading off the page's thread, but
// the engine still hands every byte of the answer through that thread on its way to the worker;
// the host fetches and compares the list in its own process, so an unchanged poll costs the page
// one short message and a changed one the few records that are new.
//
// The host cannot tell which records the page can use, so its list may hold records the page
// leaves out. This side decodes the new records and keeps, for each record of the host's last
// list, where it stands in the page's, so the page hears exactly the changes a worker would send.

import { connectionFailedText, rawErrorText } from '../errors';
import { readTask, type TaskRecord } from '../records';
import {
  TaskListReader,
  type TaskListChange,
  type TaskListReply,
  type TaskListRequest,
  type TaskListWatchEnd,
  type TaskListWatchRequest,
} from './reader';

/** What read_task_list_native is asked. */
export interface HostTaskListArgs {
  gatewayUrl: string;
  accessToken: string;
  full: boolean;
}

/** The host's command; it rejects when no answer came at all. */
export type HostTaskListCall = (args: HostTaskListArgs) => Promise<unknown>;

/** The host's watch of the list: watch_task_list_native, its "changed" announcements, and stop_task_list_watch. */
export interface HostTaskListWatchCalls {
  watch: (request: TaskListWatchRequest, onChanged: (payload: unknown) => void) => Promise<unknown>;
  stop: (watchId: string) => Promise<unknown>;
}

type HostChange =
  | { kind: 'unchanged'; version: number }
  | { kind: 'changed'; base: number; version: number; runs: [number, number][]; fresh: unknown[] };

interface HostAnswer {
  status: number;
  contentType: string;
  change?: HostChange;
  body?: string;
}

const isHostAnswer = (value: unknown): value is HostAnswer =>
  typeof value === 'object' && value !== null && typeof (value as HostAnswer).status === 'number';

const watchOutcome = (value: unknown): unknown =>
  typeof value === 'object' && value !== null ? (value as { outcome?: unknown }).outcome : undefined;

const stale: TaskListWatchEnd = { type: 'stale' };
const stopped: TaskListWatchEnd = { type: 'stopped' };
const ignore = () => {};

type Listener = (event: { data: TaskListReply }) => void;

/** Answers the page's polls through the host, one at a time, in the shape a worker answers them. */
export class HostTaskListReader {
  readonly #call: HostTaskListCall;
  readonly #listeners: Listener[] = [];
  #queue: Promise<void> = Promise.resolve();
  /** The version of the host's list the places below belong to; null before the first list. */
  #hostVersion: number | null = null;
  /** For each record of the host's last list, its index in the page's list, or -1 when left out. */
  #places = new Int32Array(0);
  #pageLength = 0;
  #pageVersion = 0;

  readonly #watchCalls: HostTaskListWatchCalls | null;

  constructor(call: HostTaskListCall, watchCalls: HostTaskListWatchCalls | null = null) {
    this.#call = call;
    this.#watchCalls = watchCalls;
  }

  /**
   * Waits, with nothing asked of the page, while the host polls the list, and hands `onChange`
   * each change the host read, taken in turn with the page's own reads as their answers are. A
   * change this side cannot place, or anything else the host met, ends the watch: the page is to
   * read the list again itself. Rejects when the host has no watch to give.
   */
  async watch(request: TaskListWatchRequest, onChange: (change: TaskListChange) => void): Promise<TaskListWatchEnd> {
    const calls = this.#watchCalls;
    if (calls === null) throw new Error('the host does not watch the task list');
    let lost = false;
    const lose = () => {
      lost = true;
      this.stopWatch(request.watchId);
    };
    const ended = await calls.watch(request, (payload) => {
      if (lost) return;
      if (!isHostAnswer(payload) || payload.change === undefined) {
        lose();
        return;
      }
      const { change } = payload;
      this.#queue = this.#queue.then(() => {
        if (lost) return;
        if (this.#follows(change)) onChange(this.#pageChange(change));
        else lose();
      });
    });
    const outcome = watchOutcome(ended);
    // The end comes after every change the host read, and so is taken after them.
    return new Promise((resolve) => {
      this.#queue = this.#queue.then(() => resolve(!lost && outcome === 'stopped' ? stopped : stale));
    });
  }

  stopWatch(watchId: string): void {
    this.#watchCalls?.stop(watchId).catch(ignore);
  }

  postMessage(request: TaskListRequest): void {
    this.#queue = this.#queue.then(async () => {
      const reply = await this.#answer(request);
      for (const listener of this.#listeners) listener({ data: reply });
    });
  }

  addEventListener(type: string, listener: Listener): void {
    if (type === 'message') this.#listeners.push(listener);
  }

  terminate(): void {
    this.#listeners.length = 0;
  }

  async #answer(request: TaskListRequest): Promise<TaskListReply> {
    const { id } = request;
    const ask = async (full: boolean) =>
      this.#call({ gatewayUrl: request.gatewayUrl, accessToken: request.accessToken, full });
    let answer: unknown;
    try {
      answer = await ask(request.full || this.#hostVersion === null);
      // A host list this side has no places for (the page was reloaded, or a read failed between) is asked for whole.
      if (isHostAnswer(answer) && answer.change && !this.#follows(answer.change)) answer = await ask(true);
    } catch {
      // The host words a failed connection its own way; the request layer says "Failed to fetch" for all.
      return { id, type: 'failed', rawError: connectionFailedText };
    }
    if (!isHostAnswer(answer)) {
      return { id, type: 'unreadable', status: 0, name: 'Error', message: `unreadable relay answer: ${rawErrorText(answer)}` };
    }
    const { status, contentType, change } = answer;
    const body = answer.body ?? '';
    if (status < 200 || status > 299) return { id, type: 'refused', status, contentType: contentType || null, body };
    if (change === undefined) return this.#readHere(id, status, body);
    return { id, type: 'answer', status, change: this.#pageChange(change) };
  }

  /**
   * An answer the host could not read as JSON is read here, as the page reads any answer: its
   * parser fails it in its own words, or reads what the host's parser refused (a lone surrogate
   * escape, say). The host's next list is then asked for whole.
   */
  #readHere(id: number, status: number, body: string): TaskListReply {
    let read: TaskListChange;
    try {
      read = new TaskListReader().read(new TextEncoder().encode(body).buffer, true);
    } catch (error) {
      return { id, type: 'unreadable', status, name: error instanceof Error ? error.name : 'Error', message: rawErrorText(error) };
    }
    if (read.kind === 'unchanged') return { id, type: 'answer', status, change: { kind: 'unchanged', version: this.#pageVersion } };
    this.#hostVersion = null;
    this.#places = new Int32Array(0);
    this.#pageLength = read.from.length;
    this.#pageVersion += 1;
    return { id, type: 'answer', status, change: { ...read, base: -1, version: this.#pageVersion } };
  }

  #follows(change: HostChange): boolean {
    if (change.kind === 'unchanged') return change.version === this.#hostVersion;
    return change.base === -1 || change.base === this.#hostVersion;
  }

  #pageChange(change: HostChange): TaskListChange {
    if (change.kind === 'unchanged') return { kind: 'unchanged', version: this.#pageVersion };
    const total = change.runs.reduce((sum, [, count]) => sum + count, 0);
    const places = new Int32Array(total);
    // Filled in place: a list of thousands changes every few seconds, and each copy is garbage.
    const placed = new Int32Array(total);
    let length = 0;
    const fresh: TaskRecord[] = [];
    let hostIndex = 0;
    let freshIndex = 0;
    for (const [start, count] of change.runs) {
      for (let step = 0; step < count; step++, hostIndex++) {
        if (start < 0) {
          // An element the decoder cannot read is left out, as reading the list whole leaves it out.
          const task = readTask(change.fresh[freshIndex++]);
          places[hostIndex] = task === null ? -1 : length;
          if (task === null) continue;
          placed[length++] = -1;
          fresh.push(task);
          continue;
        }
        const place = this.#places[start + step] ?? -1;
        places[hostIndex] = place < 0 ? -1 : length;
        if (place >= 0) placed[length++] = place;
      }
    }
    // Only an element the decoder could not read leaves the array longer than the list.
    const from = length === total ? placed : placed.slice(0, length);
    const fromNothing = change.base === -1;
    const same = !fromNothing && fresh.length === 0 && from.length === this.#pageLength && from.every((place, index) => place === index);
    this.#hostVersion = change.version;
    this.#places = places;
    this.#pageLength = from.length;
    if (same) return { kind: 'unchanged', version: this.#pageVersion };
    const base = fromNothing ? -1 : this.#pageVersion;
    this.#pageVersion += 1;
    return { kind: 'changed', base, version: this.#pageVersion, from, fresh };
  }
}
