import type { Query, QueryCache, QueryCacheNotifyEvent, QueryClient } from '@tanstack/react-query';
import { previewFamily } from './keys';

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
}

/**
 * Owns the object URLs of one query cache's result previews. An address stays alive while the
 * cache entry holds it or any reader shows it, and is freed the moment neither is true: when a
 * newer load replaces the entry's value, when the entry is dropped, or when the last reader of a
 * replaced value goes away. Addresses made by a load whose value never reached the cache (it
 * failed or was cancelled after the file arrived) are freed when that load ends.
 */
export class ObjectUrlRegistry {
  readonly #urls: UrlFactory;
  readonly #family: string;
  readonly #live = new Map<string, Holding>();
  readonly #heldByEntry = new Map<string, string>();
  readonly #unclaimed = new Map<string, Set<string>>();
  readonly #unsubscribe: () => void;

  constructor(cache: QueryCache, family: string, urls: UrlFactory = browserUrls) {
    this.#urls = urls;
    this.#family = family;
    this.#unsubscribe = cache.subscribe((event) => this.#onCacheEvent(event));
  }

  /** A new address for a file that the load of entry `entryHash` is about to store. */
  create(entryHash: string, blob: Blob): string {
    const url = this.#urls.create(blob);
    this.#live.set(url, { heldBy: null, readers: 0 });
    const pending = this.#unclaimed.get(entryHash) ?? new Set<string>();
    pending.add(url);
    this.#unclaimed.set(entryHash, pending);
    return url;
  }

  acquire(url: string): void {
    const holding = this.#live.get(url);
    if (holding) holding.readers += 1;
  }

  release(url: string): void {
    const holding = this.#live.get(url);
    if (!holding) return;
    holding.readers = Math.max(0, holding.readers - 1);
    this.#freeIfUnused(url, holding);
  }

  isLive(url: string): boolean {
    return this.#live.has(url);
  }

  get liveCount(): number {
    return this.#live.size;
  }

  dispose(): void {
    this.#unsubscribe();
  }

  #onCacheEvent(event: QueryCacheNotifyEvent): void {
    const query = event.query as Query;
    if (query.queryKey[0] !== this.#family) return;
    const hash = query.queryHash;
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
