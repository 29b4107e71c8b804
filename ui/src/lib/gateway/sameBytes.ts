/**
 * Whether two answers hold the same bytes: the cheap test for a polled answer that did not change.
 * Word by word, since a byte loop over a list of a thousand tasks costs more than the parse it saves.
 */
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
