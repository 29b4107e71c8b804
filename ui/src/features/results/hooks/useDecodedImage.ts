import { useLayoutEffect, useState, type RefObject } from 'react';

const canDecodeAhead = (): boolean =>
  typeof HTMLImageElement !== 'undefined' && typeof HTMLImageElement.prototype.decode === 'function';

/**
 * Whether the image element may be drawn yet: it decodes its picture off the page's thread first,
 * kept hidden meanwhile. Drawn straight away, each new card's full-size picture would be decoded
 * on the page's thread within the frame that first shows it, and a keystroke or a scroll that
 * brings two dozen cards would hold that frame for a tenth of a second or more. It must be the
 * very element that is drawn: another element with the same address decodes the picture again.
 *
 * A picture that cannot be decoded may be drawn as well, to show the failure as it would have.
 * Where the engine has no way to decode ahead (as under test) every picture may be drawn at once.
 */
export function useDecodedImage(image: RefObject<HTMLImageElement | null>, url: string): boolean {
  const [decoded, setDecoded] = useState<string | null>(null);
  const ahead = canDecodeAhead();

  useLayoutEffect(() => {
    const element = image.current;
    if (!ahead || !element) return;
    let current = true;
    const ready = () => {
      if (current) setDecoded(url);
    };
    element.decode().then(ready, ready);
    return () => {
      current = false;
    };
  }, [image, url, ahead]);

  return !ahead || decoded === url;
}
