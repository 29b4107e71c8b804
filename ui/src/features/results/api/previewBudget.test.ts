import { describe, expect, it } from 'vitest';
import { previewsToRelease, type BudgetEntry } from './previewBudget';

const entry = (key: string, bytes: number, lastNear: number, kept = false): BudgetEntry => ({ key, bytes, kept, lastNear });

describe('previewsToRelease', () => {
  it.each<[string, BudgetEntry[], number, string[]]>([
    ['nothing while everything fits, however far', [entry('a', 40, 1), entry('b', 60, 2)], 100, []],
    ['the least recently near first, only as many as needed', [entry('a', 40, 3), entry('b', 40, 1), entry('c', 40, 2)], 100, ['b']],
    ['more than one when one is not enough', [entry('a', 40, 3), entry('b', 40, 1), entry('c', 40, 2)], 50, ['b', 'c']],
    ['never one that is kept, even the oldest', [entry('a', 80, 1, true), entry('b', 40, 2)], 100, ['b']],
    ['none when only kept ones are left to let go', [entry('a', 80, 1, true), entry('b', 80, 2, true)], 100, []],
    ['every one that is not kept when the kept ones alone exceed the limit', [entry('a', 150, 3, true), entry('b', 10, 1), entry('c', 10, 2)], 100, ['b', 'c']],
    ['no entry that holds nothing', [entry('a', 0, 0), entry('b', 120, 1)], 100, ['b']],
  ])('%s', (_case, entries, limit, expected) => {
    expect(previewsToRelease(entries, limit)).toEqual(expected);
  });
});
