/**
 * A polled list mostly answers exactly what it answered the time before. Remembering the last
 * answer's bytes with the value read from them lets an identical answer give back the very same
 * value: no text decoding, no parse, and the query cache's structural sharing stops at its first
 * identity check. A value is read from bytes alone, so handing back the remembered one is always
 * what reading the bytes again would give.
 */
export type AnswerMemo<T> = (bytes: ArrayBuffer) => T;

export function answerMemo<T>(read: (parsed: unknown) => T): AnswerMemo<T> {
  let last: { bytes: ArrayBuffer; value: T } | null = null;
  return (bytes) => {
    if (last !== null && sameBytes(last.bytes, bytes)) return last.value;
    const value = read(JSON.parse(new TextDecoder().decode(bytes)));
    last = { bytes, value };
    return value;
  };
}

// Word by word: a byte loop over a list of a thousand tasks costs more than the parse it saves.
export function sameBytes(a: ArrayBuffer, b: ArrayBuffer): boolean {
  if (a.byteLength !== b.byteLength) return false;
  const words = a.byteLength >>> 2;
  const wordsA = new Uint32Array(a, 0, words);
  const wordsB = new Uint32Array(b, 0, words);
  for (let i = 0; i < words; i++) if (wordsA[i] !== wordsB[i]) return false;
  const tailA = new Uint8Array(a, words << 2);
  const tailB = new Uint8Array(b, words << 2);
  for (let i = 0; i < tailA.length; i++) if (tailA[i] !== tailB[i]) return false;
  return true;
}
