// Which key presses walk the lightbox through the wall. Keys meant for something else are left
// alone: typing in a field, seeking in a player, or anything inside another dialog or menu.

import { zoomButtonStep, type LightboxMove } from './gallery';

const movesByKey: ReadonlyMap<string, LightboxMove> = new Map([
  ['ArrowLeft', 'previous'],
  ['ArrowRight', 'next'],
  ['Home', 'first'],
  ['End', 'last'],
]);

const ownKeysSelector = 'input, textarea, select, audio, video, [contenteditable]:not([contenteditable="false"]), [role="menu"]';

type KeyPress = Pick<KeyboardEvent, 'key' | 'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'target' | 'defaultPrevented'>;

/** Whether the press was meant for something inside the page rather than for the lightbox. */
function belongsElsewhere(target: Element | null): boolean {
  if (target?.closest(ownKeysSelector)) return true;
  const dialog = target?.closest('[role="dialog"]');
  return dialog !== null && dialog !== undefined && !dialog.classList.contains('gallery-lightbox');
}

// A focused stage wider than the window scrolls sideways with the arrows instead.
const pansSideways = (target: Element | null): boolean =>
  target !== null && target.classList.contains('gallery-lightbox-stage') && target.scrollWidth > target.clientWidth;

/** The lightbox's move for this key press, or null when the press is not the lightbox's. */
export function lightboxMoveOf(event: KeyPress): LightboxMove | null {
  const move = movesByKey.get(event.key);
  if (move === undefined || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return null;
  const target = event.target instanceof Element ? event.target : null;
  if (belongsElsewhere(target)) return null;
  if ((move === 'previous' || move === 'next') && pansSideways(target)) return null;
  return move;
}

// "+" shares its key with "=" on most layouts, so either zooms in, with Shift or without.
const zoomByKey: ReadonlyMap<string, number> = new Map([
  ['+', zoomButtonStep],
  ['=', zoomButtonStep],
  ['-', -zoomButtonStep],
]);

/** The zoom step for this key press, or null when the press is not the lightbox's zoom. */
export function lightboxZoomOf(event: KeyPress): number | null {
  const step = zoomByKey.get(event.key);
  // With Ctrl or the Meta key these keys zoom the whole window, which stays the browser's.
  if (step === undefined || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return null;
  return belongsElsewhere(event.target instanceof Element ? event.target : null) ? null : step;
}
