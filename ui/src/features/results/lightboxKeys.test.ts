import { afterEach, describe, expect, it } from 'vitest';
import { lightboxMoveOf } from './lightboxKeys';

const page = `
  <div class="gallery-lightbox" role="dialog">
    <div class="gallery-lightbox-shell" tabindex="-1" data-at="shell">
      <button data-at="button">保存</button>
      <video data-at="video" controls></video>
      <audio data-at="audio" controls></audio>
    </div>
  </div>
  <div class="gallery-dialog-backdrop" role="dialog"><button data-at="dialog-button">取消</button></div>
  <div role="menu"><button data-at="menu-item">再次生成</button></div>
  <input data-at="input"><textarea data-at="textarea"></textarea><select data-at="select"></select>
  <div contenteditable="true"><span data-at="editable">x</span></div>
  <div contenteditable="false"><span data-at="not-editable">x</span></div>`;

const press = (key: string, at: string | null, extra: Partial<KeyboardEvent> = {}) =>
  lightboxMoveOf({
    key,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    defaultPrevented: false,
    target: at === null ? window : document.querySelector(`[data-at="${at}"]`),
    ...extra,
  });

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
