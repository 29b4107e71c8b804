/**
 * One intersection observer for all cards of the wall: each card asks once to be told when it
 * first comes near the screen, then is forgotten.
 */
export class ViewportWatcher {
  readonly #observer: IntersectionObserver | null;
  readonly #waiting = new Map<Element, () => void>();

  constructor(margin = '600px 0px') {
    this.#observer =
      typeof IntersectionObserver === 'undefined'
        ? null
        : new IntersectionObserver((entries) => this.#onEntries(entries), { rootMargin: margin });
  }

  /** Without an observer every card counts as near from the start. */
  get watches(): boolean {
    return this.#observer !== null;
  }

  /** Calls `near` once when the element first comes near the screen; the result stops waiting. */
  watch(element: Element, near: () => void): () => void {
    if (!this.#observer) {
      near();
      return () => undefined;
    }
    this.#waiting.set(element, near);
    this.#observer.observe(element);
    return () => this.#forget(element);
  }

  disconnect(): void {
    this.#observer?.disconnect();
    this.#waiting.clear();
  }

  #onEntries(entries: IntersectionObserverEntry[]): void {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const near = this.#waiting.get(entry.target);
      this.#forget(entry.target);
      near?.();
    }
  }

  #forget(element: Element): void {
    if (this.#waiting.delete(element)) this.#observer?.unobserve(element);
  }
}
