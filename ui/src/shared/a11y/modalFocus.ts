import { useEffect, type RefObject } from 'react';

const focusableSelector = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'audio[controls]',
  'video[controls]',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable]:not([contenteditable="false"])',
].join(', ');

/** The elements inside that Tab reaches, in document order. */
export function tabStopsIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusableSelector)].filter((element) => !element.closest('[hidden], [inert]'));
}

/**
 * Where Tab (or Shift+Tab) from the focused element has to go to stay inside, or null where the
 * browser's own move already stays inside: the ends wrap round, and a focus on something that is
 * no tab stop (the part itself, a frame) or outside the part moves to the nearest stop inside.
 */
export function wrappedTabStop(root: Element, focused: Element | null, backwards: boolean): HTMLElement | null {
  const stops = tabStopsIn(root);
  const first = stops[0];
  const last = stops[stops.length - 1];
  if (first === undefined || last === undefined) return root instanceof HTMLElement ? root : null;
  if (focused === null || !root.contains(focused)) return backwards ? last : first;
  const at = stops.indexOf(focused as HTMLElement);
  if (at === -1) {
    const follows = (stop: HTMLElement) => (focused.compareDocumentPosition(stop) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
    return backwards ? (stops.filter((stop) => !follows(stop)).pop() ?? last) : (stops.find(follows) ?? first);
  }
  if (backwards) return at === 0 ? last : null;
  return at === stops.length - 1 ? first : null;
}

export interface ModalFocusOptions {
  /** Where the focus goes on opening; the first tab stop inside (or the part itself) when left out. */
  initial?: RefObject<HTMLElement | null>;
}

/**
 * For a part that sits above the page while it is shown (a dialog, a viewer, a menu): takes the
 * focus when it opens, keeps Tab and Shift+Tab going round inside it, and gives the focus back to
 * what held it before once it closes, unless the user has put the focus somewhere else meanwhile.
 */
export function useModalFocus(ref: RefObject<HTMLElement | null>, { initial }: ModalFocusOptions = {}): void {
  useEffect(() => {
    const root = ref.current;
    if (!root) return;
    const held = document.activeElement;
    const opener = held instanceof HTMLElement && held !== document.body && !root.contains(held) ? held : null;
    if (!root.contains(document.activeElement)) (initial?.current ?? tabStopsIn(root)[0] ?? root).focus();

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Tab' || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
      const target = wrappedTabStop(root, document.activeElement, event.shiftKey);
      if (target === null) return;
      event.preventDefault();
      target.focus();
    };
    root.addEventListener('keydown', onKeyDown);
    return () => {
      root.removeEventListener('keydown', onKeyDown);
      // By now the part is gone from the page, and with it the focus it held: that goes back.
      const now = document.activeElement;
      const lost = now === null || now === document.body || root.contains(now);
      if (lost && opener?.isConnected) opener.focus();
    };
  }, [ref, initial]);
}
