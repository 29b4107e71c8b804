import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import base from './base.css?raw';
import gallery from './gallery.css?raw';
import tokens from './tokens.css?raw';

// Keyboard focus is drawn by the shared rule of the base sheet; a family's own rules for its
// controls must not take it away. The test DOM guesses keyboard focus from the events it has seen,
// so the sheets name that state by an attribute the test sets (same specificity, same cascade).
const keyboardFocus = 'data-keyboard-focus';

describe('keyboard focus in the gallery', () => {
  let sheet: HTMLStyleElement;
  beforeEach(() => {
    sheet = document.createElement('style');
    sheet.textContent = [tokens, base, gallery].join('\n').replaceAll(':focus-visible', `[${keyboardFocus}]`);
    document.head.append(sheet);
  });
  afterEach(() => {
    sheet.remove();
    document.body.replaceChildren();
  });

  it.each([
    ['a card', '<div class="gallery-card gallery-card-compact" role="button" tabindex="0"></div>'],
    ['the lightbox stage', '<div class="gallery-lightbox-stage" role="group" tabindex="0"></div>'],
    ['a card menu item', '<div class="gallery-card-menu" role="menu"><button class="gallery-card-menu-item" role="menuitem"></button></div>'],
    ['the danger card menu item', '<div class="gallery-card-menu" role="menu"><button class="gallery-card-menu-item is-danger" role="menuitem"></button></div>'],
    ['a lightbox button', '<button class="gallery-lightbox-button"></button>'],
    ['a ghost lightbox button', '<button class="gallery-lightbox-button gallery-lightbox-button-ghost"></button>'],
    ['a lightbox arrow', '<button class="gallery-lightbox-nav gallery-lightbox-nav-next"></button>'],
    ['a delete dialog button', '<button class="gallery-dialog-button gallery-dialog-button-danger"></button>'],
  ])('shows the focus outline on %s', (_case, markup) => {
    document.body.innerHTML = markup;
    const control = document.body.querySelector<HTMLElement>('[tabindex], button');
    if (!control) throw new Error('no control in the markup');
    control.setAttribute(keyboardFocus, '');
    const style = getComputedStyle(control);
    expect([style.outline, style.outlineOffset]).toEqual(['2px solid #4c6ee6', '3px']);
  });
});
