import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { openFavouriteStore, type FavouriteStore } from '../library/favouriteStore';
import { useFavourites } from './useFavourites';

/** The real store, opened only when the test lets it. */
function slowStore() {
  let release: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const open = async (): Promise<FavouriteStore> => {
    await gate;
    return openFavouriteStore();
  };
  return { open, release: () => act(async () => release()) };
}

async function stored(user: string): Promise<string[]> {
  const store = await openFavouriteStore();
  const ids = [...(await store.load(user))].sort();
  store.close();
  return ids;
}

describe('favourites of the signed-in user', () => {
  it('keep a toggle made before the store answered, over what it held', async () => {
    const before = await openFavouriteStore();
    await before.add('u-1', 'kept');
    before.close();
    const { open, release } = slowStore();
    const { result } = renderHook(() => useFavourites('u-1', open));
    act(() => result.current.toggle('set-early'));
    act(() => result.current.toggle('changed-mind'));
    act(() => result.current.toggle('changed-mind'));
    expect([...result.current.ids]).toEqual(['set-early']);
    await release();
    await waitFor(() => expect(result.current.loaded).toBe(true));
    expect([...result.current.ids].sort()).toEqual(['kept', 'set-early']);
    await waitFor(async () => expect(await stored('u-1')).toEqual(['kept', 'set-early']));
  });

  it('drop the ids the gateway no longer lists, once loaded, and say when the store fails', async () => {
    const seed = await openFavouriteStore();
    for (const task of ['a', 'b', 'c']) await seed.add('u-1', task);
    seed.close();
    const { result } = renderHook(() => useFavourites('u-1'));
    await waitFor(() => expect(result.current.ids.size).toBe(3));
    act(() => result.current.keepOnly(new Set(['b', 'x'])));
    expect([...result.current.ids]).toEqual(['b']);
    await waitFor(async () => expect(await stored('u-1')).toEqual(['b']));

    const broken = renderHook(() => useFavourites('u-1', () => Promise.reject(new Error('no database'))));
    await waitFor(() => expect(broken.result.current.failed).toBe(true));
    act(() => broken.result.current.toggle('a'));
    expect([...broken.result.current.ids]).toEqual(['a']);
  });
});
