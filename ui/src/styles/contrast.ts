// Text contrast as the accessibility guidelines measure it: relative luminance of two opaque
// colours. Translucent colours are first laid over the ground they really sit on.

export type Rgb = readonly [number, number, number];

/** "#rrggbb" (or "#rgb") to its channels, 0 to 255. */
export function parseHex(hex: string): Rgb {
  const digits = hex.replace(/^#/, '');
  const full = digits.length === 3 ? [...digits].map((digit) => digit + digit).join('') : digits;
  if (!/^[0-9a-f]{6}$/i.test(full)) throw new Error(`not a hex colour: ${hex}`);
  return [0, 2, 4].map((at) => parseInt(full.slice(at, at + 2), 16)) as unknown as Rgb;
}

/** A colour at the given opacity laid over an opaque ground, as the browser paints it. */
export function over(colour: Rgb, alpha: number, ground: Rgb): Rgb {
  const mix = (top: number, below: number) => top * alpha + below * (1 - alpha);
  return [mix(colour[0], ground[0]), mix(colour[1], ground[1]), mix(colour[2], ground[2])];
}

/** Several translucent layers, bottom first, over an opaque ground. */
export function layered(ground: Rgb, ...layers: readonly (readonly [Rgb, number])[]): Rgb {
  return layers.reduce<Rgb>((below, [colour, alpha]) => over(colour, alpha, below), ground);
}

const linear = (channel: number): number => {
  const c = channel / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
};

export function relativeLuminance([r, g, b]: Rgb): number {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** From 1 (same colour) to 21 (black on white); the order of the two does not matter. */
export function contrastRatio(a: Rgb, b: Rgb): number {
  const [light, dark] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x) as [number, number];
  return (light + 0.05) / (dark + 0.05);
}
