import { describe, expect, it } from 'vitest';
import { measureWall, wallWindow, type WallGeometry } from './wallWindow';

// Four columns of 200 px cards with 14 px gaps: a row every 214 px; the screen is 900 px high.
const geometry = (top: number): WallGeometry => ({ columns: 4, pitch: 214, gap: 14, top, viewport: 900 });

describe('the part of a long wall in the page', () => {
  it.each([
    // At the top: the screen and one more below it, 1800 px = 9 rows (36 cards).
    ['at the top', 0, { start: 0, end: 36, offset: 0 }],
    // Scrolled 5000 px: rows from (5000 - 900) / 214 = 19.2 -> 19, to (5000 + 1800) / 214 = 31.8 -> 32.
    ['in the middle', -5000, { start: 76, end: 128, offset: 19 * 214 }],
    // At the end: from (534100 - 900) / 214 = 2491.6 -> row 2491, up to the last, partial row.
    ['at the end', -(2500 * 214 - 900), { start: 2491 * 4, end: 9999, offset: 2491 * 214 }],
    // A wall starting 600 px down: its rows up to (1800 - 600) / 214 = 5.6 -> 6.
    ['below the screen', 600, { start: 0, end: 24, offset: 0 }],
  ])('%s', (_name, top, expected) => {
    expect(wallWindow(9999, geometry(top))).toMatchObject({ ...expected, height: 2500 * 214 - 14 });
  });

  it('keeps nothing of an empty wall', () => {
    expect(wallWindow(0, geometry(0))).toEqual({ start: 0, end: 0, offset: 0, height: 0 });
  });

  it('measures columns, gap and card size from the laid-out grid, and nothing without a layout', () => {
    const wall = document.createElement('section');
    wall.style.display = 'grid';
    wall.style.gridTemplateColumns = '200px 200px 200px';
    wall.style.rowGap = '14px';
    Object.defineProperty(wall, 'clientWidth', { value: 628 });
    wall.getBoundingClientRect = () => ({ top: -300 }) as DOMRect;
    document.body.append(wall);
    expect(measureWall(wall, 900)).toEqual({ columns: 3, pitch: 214, gap: 14, top: -300, viewport: 900 });
    wall.style.gridTemplateColumns = '';
    expect(measureWall(wall, 900)).toBeNull();
    wall.remove();
  });
});
