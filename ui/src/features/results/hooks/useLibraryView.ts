import { useCallback, useMemo } from 'react';
import { useSearchParams } from 'react-router';
import { readLibraryView, writeLibraryView, type LibraryView, type ShowChoice } from '../library/libraryView';

/**
 * The view lives in the address. Typing replaces the entry, so Back does not step through every
 * letter; a new choice or chip adds one, so Back undoes it.
 */
export function useLibraryView() {
  const [params, setParams] = useSearchParams();
  const address = params.toString();
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the address text stands for the params object, which is new each render
  const view = useMemo(() => readLibraryView(params), [address]);
  const change = useCallback(
    (patch: Partial<LibraryView>, replace: boolean) =>
      setParams((current) => writeLibraryView(current, { ...readLibraryView(current), ...patch }), { replace }),
    [setParams],
  );
  const setQuery = useCallback((query: string) => change({ query }, true), [change]);
  const setShow = useCallback((show: ShowChoice) => change({ show }, false), [change]);
  const setKinds = useCallback((kinds: string[]) => change({ kinds }, false), [change]);
  return { view, setQuery, setShow, setKinds };
}
