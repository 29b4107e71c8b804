import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useDecodedImage } from './useDecodedImage';

interface Decoding {
  image: HTMLImageElement;
  resolve: () => void;
  reject: () => void;
}

const nativeDecode = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'decode');

// The engine as it is (the test document's decodes nothing ahead), or one that decodes ahead and
// lets each decoding end when the test settles it.
function engine(decodesAhead: boolean) {
  const decodings: Decoding[] = [];
  const decode = function (this: HTMLImageElement) {
    return new Promise<void>((resolve, reject) => decodings.push({ image: this, resolve, reject: () => reject(new Error('EncodingError')) }));
  };
  Object.defineProperty(HTMLImageElement.prototype, 'decode', { configurable: true, writable: true, value: decodesAhead ? decode : undefined });
  return decodings;
}

afterEach(() => {
  if (nativeDecode) Object.defineProperty(HTMLImageElement.prototype, 'decode', nativeDecode);
  else delete (HTMLImageElement.prototype as Partial<HTMLImageElement>).decode;
});

function renderImage(url: string) {
  const image = { current: document.createElement('img') };
  const view = renderHook((props: { url: string }) => useDecodedImage(image, props.url), { initialProps: { url } });
  return { ...view, image: image.current };
}

describe('an image decoded before it is drawn', () => {
  it.each([
    ['decodes', 'resolve'],
    ['cannot be decoded, and is drawn to show the failure', 'reject'],
  ] as const)('may not be drawn until its picture %s', async (_case, outcome) => {
    const decodings = engine(true);
    const { result, image } = renderImage('blob:one');
    expect(result.current).toBe(false);
    // The element that is drawn is the one decoded: another would decode the picture again.
    expect(decodings.map((decoding) => decoding.image)).toEqual([image]);
    await act(async () => decodings[0]?.[outcome]());
    expect(result.current).toBe(true);
  });

  it('waits for a new address afresh, and an old decoding that ends late changes nothing', async () => {
    const decodings = engine(true);
    const { result, rerender } = renderImage('blob:one');
    await act(async () => decodings[0]?.resolve());
    expect(result.current).toBe(true);

    rerender({ url: 'blob:two' });
    expect(result.current).toBe(false);
    rerender({ url: 'blob:three' });
    await act(async () => decodings[1]?.resolve());
    expect(result.current).toBe(false);
    await act(async () => decodings[2]?.resolve());
    expect(result.current).toBe(true);
  });

  it('may be drawn at once where the engine cannot decode ahead', () => {
    engine(false);
    expect(renderImage('blob:one').result.current).toBe(true);
  });
});
