// Each card reads its own task from here rather than from the page: a poll that changed one task
// of thousands then renders that one card, while the page, the wall and every other card stay as
// they were. The other half: the page reads its list through a KeptList of samePageFacts, so a
// list that changed only what cards show leaves the page with the list it has.

import type { TaskRecord } from '@/lib/gateway';
import { changedPositions, hasTaskResult, taskPromptLine } from '@/shared';

type Listener = () => void;

/** The latest record of every task of the list, by id, with listeners per id. */
export class LiveTaskRecords {
  #list: readonly TaskRecord[] = [];
  #byId = new Map<string, TaskRecord>();
  readonly #listeners = new Map<string, Set<Listener>>();

  get(id: string): TaskRecord | undefined {
    return this.#byId.get(id);
  }

  /** Calls the listener whenever the record of this id changes; returns the way to stop. */
  subscribe(id: string, listener: Listener): () => void {
    let listeners = this.#listeners.get(id);
    if (listeners === undefined) {
      listeners = new Set();
      this.#listeners.set(id, listeners);
    }
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0 && this.#listeners.get(id) === listeners) this.#listeners.delete(id);
    };
  }

  /** Takes a new list: a list like the last with a few tasks changed costs those tasks alone. */
  take(list: readonly TaskRecord[]): void {
    const last = this.#list;
    if (last === list) return;
    this.#list = list;
    const changed = changedPositions(last, list);
    const moved = changed === null ? this.#rebuilt(list) : this.#replaced(last, list, changed);
    for (const id of moved) this.#listeners.get(id)?.forEach((listener) => listener());
  }

  #replaced(last: readonly TaskRecord[], list: readonly TaskRecord[], changed: readonly number[]): Set<string> {
    const moved = new Set<string>();
    // All that left first: a task may have moved to a place another one held.
    for (const index of changed) {
      const before = last[index];
      if (before !== undefined && this.#byId.get(before.id) === before) {
        this.#byId.delete(before.id);
        moved.add(before.id);
      }
    }
    for (const index of changed) {
      const after = list[index];
      if (after === undefined) continue;
      this.#byId.set(after.id, after);
      moved.add(after.id);
    }
    return moved;
  }

  #rebuilt(list: readonly TaskRecord[]): string[] {
    const previous = this.#byId;
    this.#byId = new Map(list.map((task) => [task.id, task]));
    // Only listened ids can have a reader to tell; a wall keeps few cards in the page.
    return [...this.#listeners.keys()].filter((id) => previous.get(id) !== this.#byId.get(id));
  }
}

/**
 * Whether two records of one task place and filter it alike on the page: the same shelf, kind,
 * status and prompt. What only its card, the lightbox and the dialogs show (times, queue and
 * progress, the result's address) may differ: they read the live record.
 */
export function samePageFacts(a: TaskRecord, b: TaskRecord): boolean {
  return (
    a.id === b.id &&
    a.workflow_key === b.workflow_key &&
    a.status === b.status &&
    a.created_at === b.created_at &&
    hasTaskResult(a) === hasTaskResult(b) &&
    Boolean(a.result_asset) === Boolean(b.result_asset) &&
    a.result_asset?.kind === b.result_asset?.kind &&
    (a.params_json === b.params_json || taskPromptLine(a) === taskPromptLine(b))
  );
}
