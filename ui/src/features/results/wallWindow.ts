// Which cards of a long wall are in the page: the rows near the screen, with the wall's full
// height kept so its scroll bar covers every result. Every card is square, so the layout of the
// rows away from the screen is known without drawing them.

/** Walls up to this long keep every card in the page, where a screen reader can browse them all. */
export const windowedFrom = 120;

export interface WallGeometry {
  columns: number;
  /** Height of one row and the gap below it, in CSS pixels. */
  pitch: number;
  gap: number;
  /** The wall's top edge relative to the top of the viewport (negative once scrolled past). */
  top: number;
  viewport: number;
}

export interface WallWindow {
  /** Index of the first card in the page, always at the start of a row. */
  start: number;
  /** One past the last card in the page. */
  end: number;
  /** Space above the first card in the page. */
  offset: number;
  /** The height of the whole wall. */
  height: number;
}

/** Reads the wall's grid as the style sheet lays it out; null where it cannot (no layout). */
export function measureWall(wall: HTMLElement, viewport: number): WallGeometry | null {
  const style = getComputedStyle(wall);
  const columns = style.gridTemplateColumns.split(' ').filter((track) => track.endsWith('px')).length;
  const gap = Number.parseFloat(style.rowGap) || 0;
  const width = wall.clientWidth;
  if (columns === 0 || width <= 0) return null;
  const card = (width - gap * (columns - 1)) / columns;
  return { columns, pitch: card + gap, gap, top: wall.getBoundingClientRect().top, viewport };
}

/**
 * The rows from one screen above to one screen below the visible part, so scrolling and Tab meet
 * cards already in the page.
 */
export function wallWindow(count: number, geometry: WallGeometry): WallWindow {
  const { columns, pitch, gap, top, viewport } = geometry;
  const rows = Math.ceil(count / columns);
  const height = Math.max(0, rows * pitch - gap);
  const overscan = viewport;
  const firstRow = Math.min(rows, Math.max(0, Math.floor((-top - overscan) / pitch)));
  const lastRow = Math.min(rows, Math.max(firstRow, Math.ceil((-top + viewport + overscan) / pitch)));
  return { start: firstRow * columns, end: Math.min(count, lastRow * columns), offset: firstRow * pitch, height };
}

/**
 * What a long wall holds before it has been measured: the first cards, as many as a short wall
 * keeps. It is replaced before anything is drawn; the full height comes with the measurement.
 */
export const firstWindow = (count: number): WallWindow => ({ start: 0, end: Math.min(count, windowedFrom), offset: 0, height: 0 });

export const sameWindow = (a: WallWindow | null, b: WallWindow | null): boolean =>
  a === b || (a !== null && b !== null && a.start === b.start && a.end === b.end && a.offset === b.offset && a.height === b.height);
