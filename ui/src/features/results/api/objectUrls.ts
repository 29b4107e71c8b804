import type { Query, QueryCache, QueryCacheNotifyEvent, QueryClient } from '@tanstack/react-query';
import { previewFamily } from './keys';
import { previewBudgetBytes, previewsToRelease, type BudgetEntry } from './previewBudget';

/** How object URLs are made and freed; the web view's own functions unless a test brings others. */
export interface UrlFactory {
  create: (blob: Blob) => string;
  revoke: (url: string) => void;
}

const browserUrls: UrlFactory = {
  create: (blob) => URL.createObjectURL(blob),
  revoke: (url) => URL.revokeObjectURL(url),
};

interface Holding {
  /** The cache entry whose value carries this address, if any still does. */
  heldBy: string | null;
  readers: number;
  /** The entry whose load made it. */
  madeFor: string;
  bytes: number;
}

/**
 * A reader that shows a preview in a place that may lie far off screen (a card), and can let it go
 * when the budget needs the room, to load it again once it comes near. Readers that name none are
 * in front of the user and keep what they show.
 */
export interface PreviewViewer {
  isNear: () => boolean;
  letGo: () => void;
}

/** What the budget knows of one preview entry: the files it made and who shows them. */
interface EntryUse {
  bytes: number;
  /** Readers that cannot let go. */
  pinned: number;
  viewers: Map<PreviewViewer, number>;
  lastNear: number;
}

/**
 * Owns the object URLs of one query cache's result previews. An address stays alive while the
 * cache entry holds it or any reader shows it, and is freed the moment neither is true: when a
 * newer load replaces the entry's value, when the entry is dropped, or when the last reader of a
 * replaced value goes away. Addresses made by a load whose value never reached the cache (it
 * failed or was cancelled after the file arrived) are freed when that load ends.
 *
 * The files behind the live addresses stay within a budget: once they exceed it, the entries
 * least recently near the screen are let go (their viewers drop them, then the entries are
 * dropped) until the rest fit. An entry that a reader in front of the user holds, or that a
 * viewer shows near the screen, is never let go.
 */
export class ObjectUrlRegistry {
  readonly #cache: QueryCache;
  readonly #urls: UrlFactory;
  readonly #family: string;
  readonly #limit: number;
  readonly #live = new Map<string, Holding>();
  readonly #heldByEntry = new Map<string, string>();
  readonly #unclaimed = new Map<string, Set<string>>();
  readonly #uses = new Map<string, EntryUse>();
  /** Entries let go whose files are still on their way out. */
  readonly #leaving = new Set<string>();
  readonly #unsubscribe: () => void;
  #bytes = 0;
  #clock = 0;
  #checkQueued = false;

  constructor(cache: QueryCache, family: string, urls: UrlFactory = browserUrls, limit = previewBudgetBytes) {
    this.#cache = cache;
    this.#urls = urls;
    this.#family = family;
    this.#limit = limit;
    this.#unsubscribe = cache.subscribe((event) => this.#onCacheEvent(event));
  }

  /** A new address for a file that the load of entry `entryHash` is about to store. */
  create(entryHash: string, blob: Blob): string {
    // Room is made before the file counts: previews nobody shows go at once, so the files held
    // stay within the budget unless what is shown near the screen exceeds it by itself.
    this.#keepWithinBudget(blob.size, entryHash);
    const url = this.#urls.create(blob);
    this.#live.set(url, { heldBy: null, readers: 0, madeFor: entryHash, bytes: blob.size });
    const pending = this.#unclaimed.get(entryHash) ?? new Set<string>();
    pending.add(url);
    this.#unclaimed.set(entryHash, pending);
    const use = this.#use(entryHash);
    use.bytes += blob.size;
    use.lastNear = ++this.#clock;
    this.#leaving.delete(entryHash);
    this.#bytes += blob.size;
    this.#queueCheck();
    return url;
  }

  /** Counts a reader of the address; a `viewer` may be asked to let it go (see PreviewViewer). */
  acquire(url: string, viewer?: PreviewViewer): void {
    const holding = this.#live.get(url);
    if (!holding) return;
    holding.readers += 1;
    const use = this.#use(holding.madeFor);
    if (viewer) use.viewers.set(viewer, (use.viewers.get(viewer) ?? 0) + 1);
    else use.pinned += 1;
    use.lastNear = ++this.#clock;
    // Read again before it was gone: it stays.
    this.#leaving.delete(holding.madeFor);
  }

  release(url: string, viewer?: PreviewViewer): void {
    const holding = this.#live.get(url);
    if (!holding) return;
    holding.readers = Math.max(0, holding.readers - 1);
    const use = this.#uses.get(holding.madeFor);
    if (use) {
      const count = viewer ? (use.viewers.get(viewer) ?? 0) : use.pinned;
      if (viewer && count <= 1) use.viewers.delete(viewer);
      else if (viewer) use.viewers.set(viewer, count - 1);
      else use.pinned = Math.max(0, count - 1);
      // It was in the page until now.
      use.lastNear = ++this.#clock;
    }
    this.#freeIfUnused(url, holding);
    this.#queueCheck();
  }

  isLive(url: string): boolean {
    return this.#live.has(url);
  }

  get liveCount(): number {
    return this.#live.size;
  }

  /** The bytes of the files behind the live addresses. */
  get liveBytes(): number {
    return this.#bytes;
  }

  dispose(): void {
    this.#unsubscribe();
  }

  #onCacheEvent(event: QueryCacheNotifyEvent): void {
    const query = event.query as Query;
    if (query.queryKey[0] !== this.#family) return;
    const hash = query.queryHash;
    if (event.type === 'observerRemoved') {
      if (this.#leaving.has(hash)) queueMicrotask(() => this.#dropIfUnobserved(hash));
      return;
    }
    if (event.type === 'removed') {
      this.#hold(hash, null);
      this.#dropUnclaimed(hash);
      return;
    }
    this.#hold(hash, objectUrlOf(query.state.data));
    if (query.state.fetchStatus === 'idle') this.#dropUnclaimed(hash);
  }

  #hold(hash: string, url: string | null): void {
    const previous = this.#heldByEntry.get(hash) ?? null;
    if (previous === url) return;
    if (previous !== null) {
      this.#heldByEntry.delete(hash);
      const holding = this.#live.get(previous);
      if (holding) {
        holding.heldBy = null;
        this.#freeIfUnused(previous, holding);
      }
    }
    if (url === null) return;
    const holding = this.#live.get(url);
    if (!holding) return;
    holding.heldBy = hash;
    this.#heldByEntry.set(hash, url);
    this.#unclaimed.get(hash)?.delete(url);
  }

  #dropUnclaimed(hash: string): void {
    const pending = this.#unclaimed.get(hash);
    if (!pending) return;
    this.#unclaimed.delete(hash);
    for (const url of pending) {
      const holding = this.#live.get(url);
      if (holding) this.#freeIfUnused(url, holding);
    }
  }

  #freeIfUnused(url: string, holding: Holding): void {
    if (holding.heldBy !== null || holding.readers > 0) return;
    for (const pending of this.#unclaimed.values()) if (pending.has(url)) return;
    this.#live.delete(url);
    this.#urls.revoke(url);
    this.#bytes -= holding.bytes;
    const use = this.#uses.get(holding.madeFor);
    if (!use) return;
    use.bytes -= holding.bytes;
    if (use.bytes <= 0 && use.pinned === 0 && use.viewers.size === 0) {
      this.#uses.delete(holding.madeFor);
      this.#leaving.delete(holding.madeFor);
    }
  }

  #use(hash: string): EntryUse {
    let use = this.#uses.get(hash);
    if (!use) {
      use = { bytes: 0, pinned: 0, viewers: new Map(), lastNear: this.#clock };
      this.#uses.set(hash, use);
    }
    return use;
  }

  // Once per turn of the event loop at most: a card's readers come and go in bursts while scrolling.
  #queueCheck(): void {
    if (this.#checkQueued || this.#bytes <= this.#limit) return;
    this.#checkQueued = true;
    queueMicrotask(() => {
      this.#checkQueued = false;
      this.#keepWithinBudget();
    });
  }

  /** `incoming` bytes are about to be added for entry `loading`, which stays. */
  #keepWithinBudget(incoming = 0, loading: string | null = null): void {
    if (this.#bytes + incoming <= this.#limit) return;
    const now = ++this.#clock;
    const entries: BudgetEntry[] = [];
    // Files already on their way out count no more.
    for (const [key, use] of this.#uses) {
      if (this.#leaving.has(key)) continue;
      const near = key === loading || use.pinned > 0 || [...use.viewers.keys()].some((viewer) => viewer.isNear());
      if (near) use.lastNear = now;
      entries.push({ key, bytes: use.bytes, kept: near, lastNear: use.lastNear });
    }
    for (const key of previewsToRelease(entries, this.#limit - incoming)) this.#letGo(key);
  }

  #letGo(hash: string): void {
    this.#leaving.add(hash);
    for (const viewer of [...(this.#uses.get(hash)?.viewers.keys() ?? [])]) viewer.letGo();
    this.#dropIfUnobserved(hash);
  }

  // An entry still observed would only be loaded again; it goes once its last reader has.
  #dropIfUnobserved(hash: string): void {
    if (!this.#leaving.has(hash)) return;
    const query = this.#cache.get(hash);
    if (query && query.getObserversCount() === 0) this.#cache.remove(query);
  }
}

function objectUrlOf(value: unknown): string | null {
  if (typeof value !== 'object' || value === null) return null;
  const url = (value as { objectUrl?: unknown }).objectUrl;
  return typeof url === 'string' ? url : null;
}

const registries = new WeakMap<QueryClient, ObjectUrlRegistry>();

/** The registry of a query client's previews, made on first use and living as long as the client. */
export function objectUrlsOf(client: QueryClient): ObjectUrlRegistry {
  let registry = registries.get(client);
  if (!registry) {
    registry = new ObjectUrlRegistry(client.getQueryCache(), previewFamily);
    registries.set(client, registry);
  }
  return registry;
}
