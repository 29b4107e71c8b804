import { useLayoutEffect, useRef, useState } from 'react';

const canDecodeAhead = (): boolean =>
  typeof HTMLImageElement !== 'undefined' && typeof HTMLImageElement.prototype.decode === 'function';

/**
 * Whether the picture at `url` is ready to draw. A picture decodes off the page's thread first:
 * drawn straight away, each new card's full-size picture would be decoded within the frame that
 * first shows it, and a keystroke or a scroll that brings two dozen cards at once would hold that
 * frame for a tenth of a second or more. The decoding image is held for as long as the caller
 * stays with the address, so the element that then shows it finds the picture decoded.
 *
 * A picture that cannot be decoded is ready as well: the element shows the failure as it would
 * have. Where the engine has no way to decode ahead (as under test) every picture is ready at once.
 */
export function useDecodedImage(url: string | null): boolean {
  const [decoded, setDecoded] = useState<string | null>(null);
  const held = useRef<HTMLImageElement | null>(null);
  const ahead = canDecodeAhead();

  useLayoutEffect(() => {
    if (url === null || !ahead) return;
    const image = new Image();
    image.decoding = 'async';
    image.src = url;
    held.current = image;
    const ready = () => {
      if (held.current === image) setDecoded(url);
    };
    image.decode().then(ready, ready);
    return () => {
      held.current = null;
    };
  }, [url, ahead]);

  return url !== null && (!ahead || decoded === url);
}
