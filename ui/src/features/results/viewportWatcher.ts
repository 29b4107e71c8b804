/**
 * Faster than this (pixels a millisecond, about three screens a second) the wall is being flung:
 * cards pass the screen before their files could arrive, and loading them only slows the fling.
 */
const flingSpeed = 3;
/** How long after the last fast scroll a card that came near on the way counts as near. */
const settleMs = 120;

export interface ViewportWatcherOptions {
  margin?: string;
  /** The clock scroll speeds are measured with; the page's own unless a test brings one. */
  now?: () => number;
}

/**
 * One intersection observer for all cards of the wall: each card asks once to be told when it
 * first comes near the screen, then is forgotten. While the wall is flung, cards that come near
 * are held; those still near once it settles are told then, and the rest wait for their next
 * time near.
 */
export class ViewportWatcher {
  readonly #observer: IntersectionObserver | null;
  readonly #waiting = new Map<Element, () => void>();
  readonly #held = new Set<Element>();
  readonly #now: () => number;
  #last: { scroller: EventTarget; top: number; at: number } | null = null;
  #flungUntil = Number.NEGATIVE_INFINITY;
  #settleTimer: ReturnType<typeof setTimeout> | null = null;
  #listening = false;
  readonly #onScroll = (event: Event) => this.#measure(event);

  constructor({ margin = '600px 0px', now = () => performance.now() }: ViewportWatcherOptions = {}) {
    this.#now = now;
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
    if (!this.#listening) {
      document.addEventListener('scroll', this.#onScroll, { capture: true, passive: true });
      this.#listening = true;
    }
    this.#waiting.set(element, near);
    this.#observer.observe(element);
    return () => this.#forget(element);
  }

  disconnect(): void {
    this.#observer?.disconnect();
    document.removeEventListener('scroll', this.#onScroll, { capture: true });
    this.#listening = false;
    this.#last = null;
    if (this.#settleTimer !== null) clearTimeout(this.#settleTimer);
    this.#settleTimer = null;
    this.#waiting.clear();
    this.#held.clear();
  }

  #measure(event: Event): void {
    const scroller = event.target === document ? document.scrollingElement : event.target;
    if (!(scroller instanceof Element)) return;
    const at = this.#now();
    const top = scroller.scrollTop;
    const last = this.#last;
    this.#last = { scroller, top, at };
    if (last?.scroller !== scroller || at <= last.at) return;
    if (Math.abs(top - last.top) / (at - last.at) > flingSpeed) this.#flungUntil = at + settleMs;
  }

  #onEntries(entries: IntersectionObserverEntry[]): void {
    const flung = this.#now() < this.#flungUntil;
    for (const entry of entries) {
      if (!entry.isIntersecting) {
        this.#held.delete(entry.target);
        continue;
      }
      if (!this.#waiting.has(entry.target)) continue;
      if (flung) {
        this.#held.add(entry.target);
        continue;
      }
      this.#tell(entry.target);
    }
    if (this.#held.size > 0) this.#settleLater();
  }

  #settleLater(): void {
    if (this.#settleTimer !== null) return;
    this.#settleTimer = setTimeout(() => {
      this.#settleTimer = null;
      if (this.#now() < this.#flungUntil) {
        this.#settleLater();
        return;
      }
      // The observer said each was near and has not said otherwise since.
      for (const element of [...this.#held]) this.#tell(element);
    }, Math.max(0, this.#flungUntil - this.#now()));
  }

  #tell(element: Element): void {
    const near = this.#waiting.get(element);
    this.#forget(element);
    near?.();
  }

  #forget(element: Element): void {
    this.#held.delete(element);
    if (this.#waiting.delete(element)) this.#observer?.unobserve(element);
  }
}
