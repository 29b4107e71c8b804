import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeIntersectionObserver } from '@/test/intersection';
import { ViewportWatcher } from './viewportWatcher';

let clock = 0;
let scroller: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  clock = 0;
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  scroller.remove();
});

/** Moves the wall's scroller by `by` pixels over `ms` milliseconds, in scroll events a frame apart. */
function scrollWall(by: number, ms: number) {
  const frames = Math.max(1, Math.round(ms / 16));
  for (let frame = 0; frame < frames; frame++) {
    clock += ms / frames;
    scroller.scrollTop += by / frames;
    scroller.dispatchEvent(new Event('scroll'));
  }
}

/** A card with a box at `top` on a screen 768 pixels high (jsdom's window). */
function cardAt(top: number) {
  const card = document.createElement('div');
  card.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: top, width: 300, height: 300 });
  return card;
}

function setUp() {
  const observer = fakeIntersectionObserver();
  const watcher = new ViewportWatcher({ now: () => clock, margin: 600 });
  // Not laid out: only the observer can tell.
  const card = document.createElement('div');
  const near = vi.fn();
  watcher.watch(card, near);
  scroller = document.body.appendChild(document.createElement('div'));
  // jsdom lays nothing out: let the scroller go as far as asked.
  Object.defineProperty(scroller, 'scrollTop', { writable: true, value: 0 });
  return { observer, watcher, card, near };
}

function settle(ms: number) {
  clock += ms;
  vi.advanceTimersByTime(ms);
}

describe('cards coming near the screen', () => {
  it.each([
    ['at rest', 0, 0],
    ['while the wall scrolls at reading speed', 600, 1000],
    ['a while after a fling', 20000, 1000, 200],
  ])('are told at once %s', (_case, by, ms, rest = 0) => {
    const { observer, card, near } = setUp();
    scrollWall(by, ms);
    settle(rest);
    observer.comeNear(card);
    expect(near).toHaveBeenCalledTimes(1);
    expect(observer.watching(card)).toBe(false);
  });

  it('are held while the wall is flung, and told once it settles', () => {
    const { observer, card, near } = setUp();
    scrollWall(4000, 500);
    observer.comeNear(card);
    expect(near).not.toHaveBeenCalled();
    // Still flung: the hold lasts.
    scrollWall(4000, 500);
    settle(60);
    expect(near).not.toHaveBeenCalled();
    settle(100);
    expect(near).toHaveBeenCalledTimes(1);
    expect(observer.watching(card)).toBe(false);
  });

  it('passed by during a fling wait for their next time near', () => {
    const { observer, card, near } = setUp();
    scrollWall(4000, 500);
    observer.comeNear(card);
    observer.goAway(card);
    settle(500);
    expect(near).not.toHaveBeenCalled();
    expect(observer.watching(card)).toBe(true);
    observer.comeNear(card);
    expect(near).toHaveBeenCalledTimes(1);
  });

  it('forgotten while held are never told', () => {
    const { observer, watcher, card, near } = setUp();
    const stop = watcher.watch(card, near);
    scrollWall(4000, 500);
    observer.comeNear(card);
    stop();
    settle(500);
    expect(near).not.toHaveBeenCalled();
  });

  it('keep being told after the watcher was disconnected and used again', () => {
    const { observer, watcher, card, near } = setUp();
    watcher.disconnect();
    watcher.watch(card, near);
    scrollWall(4000, 500);
    observer.comeNear(card);
    expect(near).not.toHaveBeenCalled();
    settle(200);
    expect(near).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['on the screen', 100, 'at once'],
    ['within the margin below it', 768 + 500, 'a moment later'],
    ['within the margin above it', -850, 'a moment later'],
    ['beyond the margin', 768 + 700, 'never'],
  ])('already %s when watched are told %s, or wait for the observer', (_case, top, when) => {
    const { observer, watcher } = setUp();
    const card = cardAt(top);
    const near = vi.fn();
    watcher.watch(card, near);
    expect(near).toHaveBeenCalledTimes(when === 'at once' ? 1 : 0);
    settle(150);
    expect(near).toHaveBeenCalledTimes(when === 'at once' ? 1 : 0);
    settle(100);
    expect(near).toHaveBeenCalledTimes(when === 'never' ? 0 : 1);
    expect(observer.watching(card)).toBe(when === 'never');
  });

  it('near the screen but not on it wait for the cards on it, unless they leave first', () => {
    const { observer, watcher } = setUp();
    const beside = cardAt(768 + 300);
    const onScreen = cardAt(200);
    const [besideNear, onScreenNear] = [vi.fn(), vi.fn()];
    watcher.watch(beside, besideNear);
    watcher.watch(onScreen, onScreenNear);
    expect(onScreenNear).toHaveBeenCalledTimes(1);
    expect(besideNear).not.toHaveBeenCalled();
    observer.goAway(beside);
    settle(500);
    expect(besideNear).not.toHaveBeenCalled();
    expect(observer.watching(beside)).toBe(true);
  });

  it('already near when watched during a fling are held like the others', () => {
    const { observer, watcher } = setUp();
    scrollWall(4000, 500);
    const card = cardAt(100);
    const near = vi.fn();
    watcher.watch(card, near);
    expect(near).not.toHaveBeenCalled();
    observer.comeNear(card);
    settle(200);
    expect(near).toHaveBeenCalledTimes(1);
  });
});
