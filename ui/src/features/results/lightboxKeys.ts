// Which key presses walk the lightbox through the wall. Keys meant for something else are left
// alone: typing in a field, seeking in a player, or anything inside another dialog or menu.

import type { LightboxMove } from './gallery';

const movesByKey: ReadonlyMap<string, LightboxMove> = new Map([
  ['ArrowLeft', 'previous'],
  ['ArrowRight', 'next'],
  ['Home', 'first'],
  ['End', 'last'],
]);

const ownKeysSelector = 'input, textarea, select, audio, video, [contenteditable]:not([contenteditable="false"]), [role="menu"]';

/** The lightbox's move for this key press, or null when the press is not the lightbox's. */
export function lightboxMoveOf(event: Pick<KeyboardEvent, 'key' | 'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'target' | 'defaultPrevented'>): LightboxMove | null {
  const move = movesByKey.get(event.key);
  if (move === undefined || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return null;
  const target = event.target instanceof Element ? event.target : null;
  if (target?.closest(ownKeysSelector)) return null;
  const dialog = target?.closest('[role="dialog"]');
  if (dialog && !dialog.classList.contains('gallery-lightbox')) return null;
  return move;
}
