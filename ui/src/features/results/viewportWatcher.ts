import { isNearScreen, nearMargin, type VerticalBox } from './nearScreen';

/**
 * Faster than this (pixels a millisecond, about three screens a second) the wall is being flung:
 * cards pass the screen before their files could arrive, and loading them only slows the fling.
 */
const flingSpeed = 3;
/** How long after the last fast scroll a card that came near on the way counts as near. */
const settleMs = 120;
/**
 * How long a card near the screen but not on it waits: the cards on the screen load first, since
 * every picture is read and drawn on the page's one thread.
 */
const besideMs = 200;

export interface ViewportWatcherOptions {
  /** How far above and below the screen an element still counts as near, in pixels. */
  margin?: number;
  /** The clock scroll speeds are measured with; the page's own unless a test brings one. */
  now?: () => number;
}

/**
 * One intersection observer for all cards of the wall: each card asks once to be told when it
 * first comes near the screen, then is forgotten. A card on the screen is told at once, one near
 * it a moment later. While the wall is flung, cards that come near are held; those still near
 * once it settles are told then, and the rest wait for their next time near.
 */
export class ViewportWatcher {
  readonly #observer: IntersectionObserver | null;
  readonly #waiting = new Map<Element, () => void>();
  /** Cards the observer found near, each with the earliest time it may be told. */
  readonly #held = new Map<Element, number>();
  readonly #now: () => number;
  readonly #margin: number;
  #last: { scroller: EventTarget; top: number; at: number } | null = null;
  #flungUntil = Number.NEGATIVE_INFINITY;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #listening = false;
  readonly #onScroll = (event: Event) => this.#measure(event);

  constructor({ margin = nearMargin, now = () => performance.now() }: ViewportWatcherOptions = {}) {
    this.#now = now;
    this.#margin = margin;
    this.#observer =
      typeof IntersectionObserver === 'undefined'
        ? null
        : new IntersectionObserver((entries) => this.#onEntries(entries), { rootMargin: `${margin}px 0px` });
  }

  /** Without an observer every card counts as near from the start. */
  get watches(): boolean {
    return this.#observer !== null;
  }

  /**
   * Calls `near` once when the element first comes near the screen; the result stops waiting. An
   * element already there is placed at once: the observer's first word comes only with a later
   * frame, and while the first pictures of a wall load, frames come late.
   */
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
    const box = placedBox(element);
    if (box !== null && isNearScreen(box, this.#margin)) this.#cameNear(element, box);
    return () => this.#forget(element);
  }

  disconnect(): void {
    this.#observer?.disconnect();
    document.removeEventListener('scroll', this.#onScroll, { capture: true });
    this.#listening = false;
    this.#last = null;
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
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
    for (const entry of entries) {
      if (!entry.isIntersecting) this.#held.delete(entry.target);
      else this.#cameNear(entry.target, entry.boundingClientRect);
    }
  }

  #cameNear(element: Element, box: VerticalBox): void {
    if (!this.#waiting.has(element) || this.#held.has(element)) return;
    const now = this.#now();
    const onScreen = isNearScreen(box, 0);
    if (onScreen && now >= this.#flungUntil) {
      this.#tell(element);
      return;
    }
    this.#held.set(element, onScreen ? now : now + besideMs);
    this.#releaseLater();
  }

  #releaseLater(): void {
    if (this.#timer !== null || this.#held.size === 0) return;
    const due = Math.max(this.#flungUntil, Math.min(...this.#held.values()));
    this.#timer = setTimeout(() => {
      this.#timer = null;
      const now = this.#now();
      if (now >= this.#flungUntil) {
        // The observer said each was near and has not said otherwise since.
        for (const [element, from] of [...this.#held]) if (from <= now) this.#tell(element);
      }
      this.#releaseLater();
    }, Math.max(0, due - this.#now()));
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

// An element without a box (not laid out) cannot be placed: the observer decides for it.
function placedBox(element: Element): VerticalBox | null {
  const box = element.getBoundingClientRect();
  return box.width === 0 && box.height === 0 ? null : box;
}
