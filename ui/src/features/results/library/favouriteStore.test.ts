import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import { openFavouriteStore } from './favouriteStore';

describe('the favourites store', () => {
  it('keeps each user their own favourites across openings', async () => {
    const factory = new IDBFactory();
    const first = await openFavouriteStore(factory);
    await first.add('u-1', 'a');
    await first.add('u-1', 'b');
    await first.add('u-10', 'c');
    await first.add('u-1', 'a');
    first.close();
    const again = await openFavouriteStore(factory);
    expect([...(await again.load('u-1'))].sort()).toEqual(['a', 'b']);
    expect([...(await again.load('u-10'))]).toEqual(['c']);
    expect([...(await again.load('u-2'))]).toEqual([]);
  });

  it('drops the given ids of one user only', async () => {
    const store = await openFavouriteStore(new IDBFactory());
    for (const task of ['a', 'b', 'c']) await store.add('u-1', task);
    await store.add('u-2', 'a');
    await store.remove('u-1', ['a', 'c', 'never-kept']);
    expect([...(await store.load('u-1'))]).toEqual(['b']);
    expect([...(await store.load('u-2'))]).toEqual(['a']);
  });

  it('holds a hundred thousand favourites', async () => {
    const factory = new IDBFactory();
    const store = await openFavouriteStore(factory);
    const ids = Array.from({ length: 100_000 }, (_, index) => `task-${index}`);
    // One transaction, as the browser would take a large import: the store itself sets no bound.
    const database = await new Promise<IDBDatabase>((resolve) => {
      const request = factory.open('vantorel-library', 1);
      request.onsuccess = () => resolve(request.result);
    });
    const transaction = database.transaction('favourites', 'readwrite');
    for (const task of ids) transaction.objectStore('favourites').put({ user: 'u-1', task, added: 0 });
    await new Promise((resolve) => (transaction.oncomplete = resolve));
    const loaded = await store.load('u-1');
    expect(loaded.size).toBe(100_000);
    expect(loaded.has('task-99999')).toBe(true);
  }, 60_000);

  it('fails clearly without IndexedDB', async () => {
    vi.stubGlobal('indexedDB', undefined);
    try {
      await expect(openFavouriteStore()).rejects.toThrow('IndexedDB is not available');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
