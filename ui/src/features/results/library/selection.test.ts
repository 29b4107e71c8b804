import { describe, expect, it } from 'vitest';
import { chosenAmong, toggled, withRange } from './selection';

const order = ['a', 'b', 'c', 'd', 'e'];

describe('choosing results', () => {
  it('toggles one result', () => {
    expect([...toggled(new Set(['a']), 'b')]).toEqual(['a', 'b']);
    expect([...toggled(new Set(['a', 'b']), 'a')]).toEqual(['b']);
  });

  it.each([
    ['forwards from the anchor', 'b', 'd', ['b', 'c', 'd']],
    ['backwards from the anchor', 'd', 'a', ['a', 'b', 'c', 'd']],
    ['without an anchor: the one result', null, 'c', ['c']],
    ['from an anchor no longer shown: the one result', 'gone', 'c', ['c']],
  ])('Shift+click chooses a range %s', (_name, anchor, id, expected) => {
    expect([...withRange(new Set(), order, anchor, id)].sort()).toEqual(expected);
  });

  it('keeps what was chosen before a range', () => {
    expect([...withRange(new Set(['e']), order, 'a', 'b')].sort()).toEqual(['a', 'b', 'e']);
  });

  it('acts only on what is shown, in the order shown', () => {
    expect(chosenAmong(new Set(['d', 'hidden', 'a']), order)).toEqual(['a', 'd']);
  });
});
