import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useDecodedImage } from './useDecodedImage';

interface Decoding {
  src: string;
  resolve: () => void;
  reject: () => void;
}

const nativeDecode = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'decode');

// The engine as it is (the test document's may decode nothing ahead), or one that decodes ahead
// and lets each decoding end when the test settles it.
function engine(decodesAhead: boolean) {
  const decodings: Decoding[] = [];
  const decode = function (this: HTMLImageElement) {
    return new Promise<void>((resolve, reject) => decodings.push({ src: this.src, resolve, reject: () => reject(new Error('EncodingError')) }));
  };
  Object.defineProperty(HTMLImageElement.prototype, 'decode', { configurable: true, writable: true, value: decodesAhead ? decode : undefined });
  return decodings;
}

afterEach(() => {
  if (nativeDecode) Object.defineProperty(HTMLImageElement.prototype, 'decode', nativeDecode);
  else delete (HTMLImageElement.prototype as Partial<HTMLImageElement>).decode;
});

describe('a picture decoded before it is drawn', () => {
  it.each([
    ['decodes', 'resolve'],
    ['cannot be decoded, and is drawn to show the failure', 'reject'],
  ] as const)('is not ready until it %s', async (_case, outcome) => {
    const decodings = engine(true);
    const { result } = renderHook(() => useDecodedImage('blob:one'));
    expect(result.current).toBe(false);
    expect(decodings.map((decoding) => decoding.src)).toEqual(['blob:one']);
    await act(async () => decodings[0]?.[outcome]());
    expect(result.current).toBe(true);
  });

  it('waits for a new address afresh, and an old decoding that ends late changes nothing', async () => {
    const decodings = engine(true);
    const { result, rerender } = renderHook(({ url }) => useDecodedImage(url), { initialProps: { url: 'blob:one' as string | null } });
    await act(async () => decodings[0]?.resolve());
    expect(result.current).toBe(true);

    rerender({ url: 'blob:two' });
    expect(result.current).toBe(false);
    rerender({ url: 'blob:three' });
    await act(async () => decodings[1]?.resolve());
    expect(result.current).toBe(false);
    await act(async () => decodings[2]?.resolve());
    expect(result.current).toBe(true);

    rerender({ url: null });
    expect(result.current).toBe(false);
  });

  it('is ready at once where the engine cannot decode ahead', () => {
    engine(false);
    const { result } = renderHook(() => useDecodedImage('blob:one'));
    expect(result.current).toBe(true);
  });
});
