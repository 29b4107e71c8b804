import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { windowedFrom, type WallWindow } from '../wallWindow';
import { useWallWindow } from './useWallWindow';

afterEach(() => {
  vi.restoreAllMocks();
});

/** Every value the hook gives while a wall of `count` cards first renders, in render order. */
function firstRenders(wall: HTMLElement, count: number): (WallWindow | null)[] {
  const seen: (WallWindow | null)[] = [];
  renderHook(() => {
    const part = useWallWindow({ current: wall }, count);
    seen.push(part);
    return part;
  });
  return seen;
}

/** A wall laid out in four columns of 200 px cards with 14 px gaps, at the top of the screen. */
function laidOutWall(): HTMLElement {
  const wall = document.createElement('section');
  Object.defineProperty(wall, 'clientWidth', { value: 842 });
  vi.spyOn(window, 'getComputedStyle').mockReturnValue({ gridTemplateColumns: '200px 200px 200px 200px', rowGap: '14px' } as CSSStyleDeclaration);
  return wall;
}

describe('the first renders of a long wall', () => {
  it('never hold every card: the first holds no more than a short wall, then the measured part', () => {
    const seen = firstRenders(laidOutWall(), 10000);
    expect(seen[0]).toMatchObject({ start: 0, offset: 0 });
    expect(seen[0]?.end).toBeLessThanOrEqual(windowedFrom);
    const measured = seen.at(-1);
    // The screen and one more below it, in rows of four.
    expect(measured).toEqual({ start: 0, end: Math.ceil((2 * window.innerHeight) / 214) * 4, offset: 0, height: 2500 * 214 - 14 });
    expect(seen.every((part) => part !== null && part.end - part.start <= windowedFrom)).toBe(true);
  });

  it.each([
    ['a short wall keeps all its cards from the start', laidOutWall, 50, [null]],
    ['a long wall without a layout to measure keeps all of them once it knows', () => document.createElement('section'), 10000, [null]],
  ])('%s', (_case, wall, count, last) => {
    expect(firstRenders(wall(), count).slice(-1)).toEqual(last);
  });
});
