import { describe, expect, it } from 'vitest';
import { answerMemo, sameBytes } from './answerMemo';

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

describe('answerMemo', () => {
  it('hands back the very value it read when the same bytes come again, and reads anew when they change', () => {
    let reads = 0;
    const memo = answerMemo((parsed) => {
      reads += 1;
      return parsed as { id: string }[];
    });
    const first = memo(bytes('[{"id":"t1"}]'));
    expect(memo(bytes('[{"id":"t1"}]'))).toBe(first);
    expect(reads).toBe(1);

    const changed = memo(bytes('[{"id":"t2"}]'));
    expect(changed).toEqual([{ id: 't2' }]);
    // Only the latest answer is remembered.
    expect(memo(bytes('[{"id":"t1"}]'))).not.toBe(first);
    expect(reads).toBe(3);
  });

  it('reads text as the fetch text reader would: a byte order mark dropped, broken UTF-8 replaced', () => {
    const memo = answerMemo((parsed) => parsed);
    const withMark = new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode('["雨"]')]);
    expect(memo(withMark.buffer)).toEqual(['雨']);
    const broken = new Uint8Array([0x5b, 0x22, 0xff, 0x22, 0x5d]);
    expect(memo(broken.buffer)).toEqual(['\ufffd']);
  });

  it('keeps nothing from an answer that is not JSON, so the next identical answer fails alike', () => {
    const memo = answerMemo((parsed) => parsed);
    memo(bytes('[1]'));
    expect(() => memo(bytes('<html>'))).toThrow(SyntaxError);
    expect(() => memo(bytes('<html>'))).toThrow(SyntaxError);
    expect(memo(bytes('[1]'))).toEqual([1]);
  });
});
