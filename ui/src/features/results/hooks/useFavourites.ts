import { useCallback, useEffect, useRef, useState } from 'react';
import { openFavouriteStore, type FavouriteStore } from '../library/favouriteStore';

export interface Favourites {
  ids: ReadonlySet<string>;
  /** Until the stored favourites are read, none are shown and none are dropped. */
  loaded: boolean;
  /** The store could not be read or written: favourites last only while the page is shown. */
  failed: boolean;
  toggle: (task: string) => void;
  /** Forgets favourites whose tasks the gateway no longer lists. */
  keepOnly: (listed: ReadonlySet<string>) => void;
}

const none: ReadonlySet<string> = new Set();

export function useFavourites(user: string | null, open: () => Promise<FavouriteStore> = openFavouriteStore): Favourites {
  const [ids, setIds] = useState<ReadonlySet<string>>(none);
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
  const store = useRef<FavouriteStore | null>(null);
  // Set in the same handler as the state, so two quick toggles read what the first one made.
  const current = useRef<ReadonlySet<string>>(none);
  // Toggles made before the store has answered, applied over what it holds once it does.
  const early = useRef<{ task: string; adding: boolean }[]>([]);

  useEffect(() => {
    if (user === null) return;
    let live = true;
    let opened: FavouriteStore | null = null;
    void (async () => {
      try {
        opened = await open();
        const stored = await opened.load(user);
        if (!live) return;
        store.current = opened;
        for (const { task, adding } of early.current.splice(0)) {
          if (adding) stored.add(task);
          else stored.delete(task);
          (adding ? opened.add(user, task) : opened.remove(user, [task])).catch(() => setFailed(true));
        }
        current.current = stored;
        setIds(stored);
      } catch {
        if (live) setFailed(true);
      }
      if (live) setLoaded(true);
    })();
    return () => {
      live = false;
      store.current = null;
      opened?.close();
      current.current = none;
      early.current = [];
    };
  }, [user, open]);

  const toggle = useCallback(
    (task: string) => {
      if (user === null) return;
      const before = current.current;
      const next = new Set(before);
      const adding = !next.delete(task);
      if (adding) next.add(task);
      current.current = next;
      setIds(next);
      const target = store.current;
      if (target === null) {
        if (!loaded) early.current.push({ task, adding });
        return;
      }
      (adding ? target.add(user, task) : target.remove(user, [task])).catch(() => setFailed(true));
    },
    [user, loaded],
  );

  const keepOnly = useCallback(
    (listed: ReadonlySet<string>) => {
      if (user === null || !loaded) return;
      const gone = [...current.current].filter((task) => !listed.has(task));
      if (gone.length === 0) return;
      const next = new Set(current.current);
      for (const task of gone) next.delete(task);
      current.current = next;
      setIds(next);
      store.current?.remove(user, gone).catch(() => setFailed(true));
    },
    [user, loaded],
  );

  return { ids, loaded, failed, toggle, keepOnly };
}
