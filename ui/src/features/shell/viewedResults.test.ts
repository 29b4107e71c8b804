import { describe, expect, it, vi } from 'vitest';
import {
  markResultViewed,
  pruneViewedResults,
  readViewedResults,
  viewedResultsChangedEvent,
  viewedResultsKey,
  writeViewedResults,
} from './viewedResults';

function listenForChanges() {
  const details: unknown[] = [];
  const listener = (event: Event) => details.push((event as CustomEvent).detail);
  window.addEventListener(viewedResultsChangedEvent, listener);
  return { details, stop: () => window.removeEventListener(viewedResultsChangedEvent, listener) };
}

describe('viewed-results store', () => {
  it.each<[string, string | null, string[]]>([
    ['nothing stored', null, []],
    ['a clean list', '["t1","t2"]', ['t1', 't2']],
    ['empty texts, repeats and numbers', '["t1","", "  ", "t1", 3, "t2", null]', ['t1', 't2']],
    ['a value that is not a list', '{"t1":true}', []],
    ['text that is not JSON', 'not json', []],
  ])('reads %s', (_case, stored, expected) => {
    if (stored !== null) window.localStorage.setItem(viewedResultsKey, stored);
    expect(readViewedResults()).toEqual(expected);
  });

  it('writes the list and announces it', () => {
    const changes = listenForChanges();
    writeViewedResults(['a', 'b', 'a']);
    changes.stop();
    expect(window.localStorage.getItem(viewedResultsKey)).toBe('["a","b"]');
    expect(changes.details).toEqual([['a', 'b']]);
  });

  it('marking the same id twice keeps one entry and announces only the first time', () => {
    const changes = listenForChanges();
    expect(markResultViewed('t1')).toEqual(['t1']);
    expect(markResultViewed('t1')).toEqual(['t1']);
    expect(markResultViewed('  ')).toEqual(['t1']);
    changes.stop();
    expect(changes.details).toEqual([['t1']]);
  });

  it('pruning keeps the order, and writes only when it drops something', () => {
    writeViewedResults(['t3', 't1', 't2']);
    const changes = listenForChanges();
    expect(pruneViewedResults(['t1', 't2', 't3', 't9'])).toEqual(['t3', 't1', 't2']);
    expect(pruneViewedResults(new Set(['t2', 't3']))).toEqual(['t3', 't2']);
    changes.stop();
    expect(changes.details).toEqual([['t3', 't2']]);
    expect(readViewedResults()).toEqual(['t3', 't2']);
  });

  it('without usable storage reads nothing and writes nothing, failing nowhere', () => {
    const changes = listenForChanges();
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    expect(readViewedResults()).toEqual([]);
    expect(markResultViewed('t1')).toEqual(['t1']);
    changes.stop();
    expect(changes.details).toEqual([]);
  });
});
