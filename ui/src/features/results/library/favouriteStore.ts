// Each user's favourite results, kept in the web view's IndexedDB: local storage is small and
// already shared with the viewed results and the recipes, and a library of tens of thousands of
// results may hold as many favourites. One record per favourite, so a toggle writes one record.

const databaseName = 'vantorel-library';
const databaseVersion = 1;
const favourites = 'favourites';

interface FavouriteRecord {
  user: string;
  task: string;
  /** Milliseconds since the epoch. */
  added: number;
}

export interface FavouriteStore {
  /** The user's favourite task ids. */
  load(user: string): Promise<Set<string>>;
  add(user: string, task: string): Promise<void>;
  remove(user: string, tasks: readonly string[]): Promise<void>;
  close(): void;
}

const settled = <T>(request: IDBRequest<T>): Promise<T> =>
  new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'));
  });

const committed = (transaction: IDBTransaction): Promise<void> =>
  new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error ?? new Error('IndexedDB transaction failed'));
    transaction.onabort = () => reject(transaction.error ?? new Error('IndexedDB transaction aborted'));
  });

function openDatabase(factory: IDBFactory): Promise<IDBDatabase> {
  const request = factory.open(databaseName, databaseVersion);
  request.onupgradeneeded = () => {
    const database = request.result;
    if (!database.objectStoreNames.contains(favourites)) database.createObjectStore(favourites, { keyPath: ['user', 'task'] });
  };
  return settled(request);
}

// Arrays sort after every string in IndexedDB's key order, so [user, []] bounds all of a user's keys.
const userRange = (user: string): IDBKeyRange => IDBKeyRange.bound([user], [user, []]);

export async function openFavouriteStore(factory: IDBFactory | undefined = globalThis.indexedDB): Promise<FavouriteStore> {
  if (factory === undefined) throw new Error('IndexedDB is not available');
  const database = await openDatabase(factory);
  const write = async (work: (store: IDBObjectStore) => void) => {
    const transaction = database.transaction(favourites, 'readwrite');
    work(transaction.objectStore(favourites));
    await committed(transaction);
  };
  return {
    async load(user) {
      const keys = await settled(database.transaction(favourites, 'readonly').objectStore(favourites).getAllKeys(userRange(user)));
      const ids = new Set<string>();
      for (const key of keys) {
        const task = Array.isArray(key) ? key[1] : undefined;
        if (typeof task === 'string' && task !== '') ids.add(task);
      }
      return ids;
    },
    add: (user, task) => write((store) => store.put({ user, task, added: Date.now() } satisfies FavouriteRecord)),
    remove: (user, tasks) =>
      write((store) => {
        for (const task of tasks) store.delete([user, task]);
      }),
    close: () => database.close(),
  };
}
