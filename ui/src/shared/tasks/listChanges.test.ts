import { describe, expect, it } from 'vitest';
import { changedPositions } from './listChanges';

const [a, b, c, d] = [{ id: 'a' }, { id: 'b' }, { id: 'c' }, { id: 'd' }];

describe('changed positions of a task list', () => {
  it.each<[string, object[], object[], number | undefined, number[] | null]>([
    ['the same objects: nothing changed', [a, b, c], [a, b, c], undefined, []],
    ['one object replaced in place', [a, b, c], [a, { id: 'b' }, c], undefined, [1]],
    ['two swapped', [a, b, c], [b, a, c], undefined, [0, 1]],
    ['a task came: the places of the rest moved', [a, b], [d, a, b], undefined, null],
    ['a task went', [a, b, c], [a, c], undefined, null],
    ['empty lists', [], [], undefined, []],
    ['as many changed as the limit', [a, b, c], [d, d, c], 2, [0, 1]],
    ['more changed than the limit', [a, b, c], [d, d, d], 2, null],
  ])('%s', (_case, previous, next, limit, expected) => {
    expect(changedPositions(previous, next, limit)).toEqual(expected);
  });
});
