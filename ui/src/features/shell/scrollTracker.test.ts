import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pickActiveSection, startScrollTracker } from './scrollTracker';

describe('choice of the active section', () => {
  it.each<[string, number[], string | null]>([
    ['no sections', [], null],
    ['none reached yet: the first', [300, 900, 1500], 'a'],
    ['the last one reached', [-800, 40, 600], 'b'],
    ['a top exactly at 140 px counts', [-800, 140, 600], 'b'],
    ['one pixel below does not', [-800, 141, 600], 'a'],
    ['all reached: the last', [-900, -500, 0], 'c'],
  ])('%s', (_case, tops, expected) => {
    const keys = ['a', 'b', 'c'];
    expect(pickActiveSection(tops.map((top, index) => ({ key: keys[index] as string, top })))).toBe(expected);
  });
});

describe('scroll tracker', () => {
  let frames: FrameRequestCallback[];
  let tops: Record<string, number>;
  let canvas: HTMLElement;

  const section = (key: string) => {
    const element = document.createElement('section');
    element.id = `workflow-section-${key}`;
    element.getBoundingClientRect = () => ({ top: tops[key] ?? 0 }) as DOMRect;
    return element;
  };
  const runFrame = () => {
    const pending = frames;
    frames = [];
    for (const callback of pending) callback(0);
  };

  beforeEach(() => {
    frames = [];
    tops = { image: 0, video: 600, audio: 1200 };
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation((id) => {
      frames.splice(id - 1, 1);
    });
    canvas = document.createElement('div');
    canvas.append(section('image'), section('video'));
    document.body.append(canvas);
  });
  afterEach(() => canvas.remove());

  it('measures at most once per frame however many scrolls arrive', () => {
    const onActive = vi.fn();
    const measure = vi.spyOn(canvas.firstElementChild as HTMLElement, 'getBoundingClientRect');
    const stop = startScrollTracker({ canvas, keys: ['image', 'video', 'digital_human', 'audio'], onActive });
    for (let i = 0; i < 5; i += 1) {
      window.dispatchEvent(new Event('scroll'));
      canvas.dispatchEvent(new Event('scroll'));
      window.dispatchEvent(new Event('resize'));
    }
    expect(frames).toHaveLength(1);
    runFrame();
    expect(measure).toHaveBeenCalledTimes(1);
    expect(onActive).toHaveBeenLastCalledWith('image');
    tops = { image: -700, video: 100 };
    canvas.dispatchEvent(new Event('scroll'));
    runFrame();
    expect(onActive).toHaveBeenLastCalledWith('video');
    stop();
  });

  it('registers its scroll listeners as passive', () => {
    const onWindow = vi.spyOn(window, 'addEventListener');
    const onCanvas = vi.spyOn(canvas, 'addEventListener');
    const stop = startScrollTracker({ canvas, keys: ['image'], onActive: () => {} });
    expect(onWindow).toHaveBeenCalledWith('scroll', expect.any(Function), { passive: true });
    expect(onCanvas).toHaveBeenCalledWith('scroll', expect.any(Function), { passive: true });
    stop();
  });

  it('finds sections added later anywhere below the content area', async () => {
    const onActive = vi.fn();
    const stop = startScrollTracker({ canvas, keys: ['image', 'video', 'digital_human', 'audio'], onActive });
    runFrame();
    tops = { image: -2000, video: -1400, audio: 20 };
    const wrapper = document.createElement('div');
    canvas.append(wrapper);
    wrapper.append(section('audio'));
    await vi.waitFor(() => expect(frames).toHaveLength(1));
    runFrame();
    expect(onActive).toHaveBeenLastCalledWith('audio');
    stop();
  });

  it('does nothing without sections, and stops listening and watching when torn down', async () => {
    const empty = document.createElement('div');
    document.body.append(empty);
    const onActive = vi.fn();
    const stop = startScrollTracker({ canvas: empty, keys: ['missing'], onActive });
    runFrame();
    expect(onActive).not.toHaveBeenCalled();
    stop();
    empty.remove();

    const stopOther = startScrollTracker({ canvas, keys: ['image'], onActive });
    stopOther();
    expect(frames).toHaveLength(0);
    window.dispatchEvent(new Event('scroll'));
    canvas.append(section('audio'));
    await Promise.resolve();
    expect(frames).toHaveLength(0);
  });
});
