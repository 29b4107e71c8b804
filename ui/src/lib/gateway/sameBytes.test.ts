import { describe, expect, it } from 'vitest';
import { sameBytes } from './sameBytes';

const bytes = (text: string): ArrayBuffer => new TextEncoder().encode(text).buffer as ArrayBuffer;

describe('sameBytes', () => {
  it.each([
    ['equal, whole words', '[1,2,3,4]xyz', '[1,2,3,4]xyz', true],
    ['equal, with a tail shorter than a word', '[{"a":1}]', '[{"a":1}]', true],
    ['empty', '', '', true],
    ['different lengths', '[1]', '[1] ', false],
    ['differing in a word', '[1,2,3,4]', '[1,9,3,4]', false],
    ['differing only in the tail', '[{"a":1}]', '[{"a":1})', false],
  ])('%s', (_name, a, b, same) => {
    expect(sameBytes(bytes(a), bytes(b))).toBe(same);
  });
});
