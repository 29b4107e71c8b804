import { afterEach, describe, expect, it } from 'vitest';
import { lightboxMoveOf, lightboxZoomOf } from './lightboxKeys';

const page = `
  <div class="gallery-lightbox" role="dialog">
    <div class="gallery-lightbox-shell" tabindex="-1" data-at="shell">
      <button data-at="button">保存</button>
      <video data-at="video" controls></video>
      <audio data-at="audio" controls></audio>
      <div class="gallery-lightbox-stage" tabindex="0" data-at="stage"></div>
    </div>
  </div>
  <div class="gallery-dialog-backdrop" role="dialog"><button data-at="dialog-button">取消</button></div>
  <div role="menu"><button data-at="menu-item">再次生成</button></div>
  <input data-at="input"><textarea data-at="textarea"></textarea><select data-at="select"></select>
  <div contenteditable="true"><span data-at="editable">x</span></div>
  <div contenteditable="false"><span data-at="not-editable">x</span></div>`;

const keyPress = (key: string, at: string | null, extra: Partial<KeyboardEvent> = {}) => ({
    key,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    defaultPrevented: false,
    target: at === null ? window : document.querySelector(`[data-at="${at}"]`),
    ...extra,
  });

const press = (key: string, at: string | null, extra: Partial<KeyboardEvent> = {}) => lightboxMoveOf(keyPress(key, at, extra));

describe('which key presses walk the lightbox', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it.each<[string, string, string | null, Partial<KeyboardEvent>, ReturnType<typeof lightboxMoveOf>]>([
    ['Left on the frame', 'ArrowLeft', 'shell', {}, 'previous'],
    ['Right on a lightbox button', 'ArrowRight', 'button', {}, 'next'],
    ['Home with nothing focused', 'Home', null, {}, 'first'],
    ['End on the page body', 'End', 'not-editable', {}, 'last'],
    ['Up is not a move', 'ArrowUp', 'shell', {}, null],
    ['Right with Alt is the browser\'s', 'ArrowRight', 'shell', { altKey: true }, null],
    ['Left with Ctrl', 'ArrowLeft', 'shell', { ctrlKey: true }, null],
    ['Home with Shift', 'Home', 'shell', { shiftKey: true }, null],
    ['Right already handled', 'ArrowRight', 'shell', { defaultPrevented: true }, null],
    ['Right seeking a video', 'ArrowRight', 'video', {}, null],
    ['Left seeking audio', 'ArrowLeft', 'audio', {}, null],
    ['Left in a text box', 'ArrowLeft', 'input', {}, null],
    ['End in a text area', 'End', 'textarea', {}, null],
    ['Home in a drop-down', 'Home', 'select', {}, null],
    ['Right in editable content', 'ArrowRight', 'editable', {}, null],
    ['Right in another dialog', 'ArrowRight', 'dialog-button', {}, null],
    ['Right in a menu', 'ArrowRight', 'menu-item', {}, null],
  ])('%s', (_case, key, at, extra, expected) => {
    document.body.innerHTML = page;
    expect(press(key, at, extra)).toBe(expected);
  });
});

describe('the stage and the zoom keys', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  // The test DOM lays nothing out: a stage's widths are set by hand.
  function stage(scrollWidth: number, clientWidth: number) {
    document.body.innerHTML = page;
    const element = document.querySelector('[data-at="stage"]') as HTMLElement;
    Object.defineProperty(element, 'scrollWidth', { value: scrollWidth });
    Object.defineProperty(element, 'clientWidth', { value: clientWidth });
  }

  it('lets the arrows scroll a focused stage wider than its window, and walk from one that fits', () => {
    stage(2400, 1200);
    expect(lightboxMoveOf(keyPress('ArrowRight', 'stage'))).toBeNull();
    expect(lightboxMoveOf(keyPress('Home', 'stage'))).toBe('first');
    stage(1200, 1200);
    expect(lightboxMoveOf(keyPress('ArrowRight', 'stage'))).toBe('next');
  });

  it.each<[string, string, string | null, Partial<KeyboardEvent>, number | null]>([
    ['"+" with Shift', '+', 'shell', { shiftKey: true }, 0.25],
    ['"=" on the stage', '=', 'stage', {}, 0.25],
    ['"-" with nothing focused', '-', null, {}, -0.25],
    ['Ctrl+"=" zooms the window instead', '=', 'shell', { ctrlKey: true }, null],
    ['Meta+"-" likewise', '-', 'shell', { metaKey: true }, null],
    ['"+" typed in a text box', '+', 'input', {}, null],
    ['"-" in another dialog', '-', 'dialog-button', {}, null],
    ['"+" already handled', '+', 'shell', { defaultPrevented: true }, null],
    ['"0" is no zoom key', '0', 'shell', {}, null],
  ])('%s', (_case, key, at, extra, expected) => {
    document.body.innerHTML = page;
    expect(lightboxZoomOf(keyPress(key, at, extra))).toBe(expected);
  });
});
