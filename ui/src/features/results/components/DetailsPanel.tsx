import { useCallback, useEffect, useId, useRef, type RefObject } from 'react';
import type { DetailRow } from '../taskDetails';

/**
 * The details panel's opening and closing: the focus goes into the panel when it opens and back
 * to its button when it closes. While it is open, Escape closes it alone. The page closes the
 * lightbox on Escape from its own listener on the window; this one listens there too, but in the
 * capture phase, which comes first, and keeps the key from going on. It waits while a dialog or
 * menu lies above the lightbox, whose Escape the page handles.
 */
export function useDetailsToggle(open: boolean, onOpen: (open: boolean) => void, escapes: boolean) {
  const buttonRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLElement>(null);
  // Set by the user's own opening or closing only: a lightbox that opens on another result with
  // the panel already open leaves the focus where the lightbox puts it.
  const focusNext = useRef<'panel' | 'button' | null>(null);

  const change = useCallback(
    (next: boolean) => {
      focusNext.current = next ? 'panel' : 'button';
      onOpen(next);
    },
    [onOpen],
  );

  useEffect(() => {
    const target = focusNext.current;
    focusNext.current = null;
    if (target === 'panel') panelRef.current?.focus();
    else if (target === 'button') buttonRef.current?.focus();
  }, [open]);

  useEffect(() => {
    if (!open || !escapes) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.stopPropagation();
      change(false);
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [open, escapes, change]);

  return { buttonRef, panelRef, toggle: () => change(!open), close: () => change(false) };
}

export interface DetailsPanelProps {
  id: string;
  rows: readonly DetailRow[];
  open: boolean;
  panelRef: RefObject<HTMLElement | null>;
  onClose: () => void;
}

export function DetailsPanel({ id, rows, open, panelRef, onClose }: DetailsPanelProps) {
  const headingId = useId();
  return (
    // Stays in the page while closed, so that its button always names what it controls.
    <aside id={id} ref={panelRef} className="gallery-lightbox-details" aria-labelledby={headingId} tabIndex={-1} hidden={!open}>
      <div className="gallery-lightbox-details-header">
        <h2 id={headingId}>创作详情</h2>
        <button type="button" className="gallery-lightbox-button gallery-lightbox-button-ghost" onClick={onClose}>
          关闭详情
        </button>
      </div>
      <dl className="gallery-lightbox-details-list">
        {rows.map((row) => (
          <div key={row.label} className="gallery-lightbox-details-row">
            <dt>{row.label}</dt>
            <dd>
              {typeof row.value === 'string' ? (
                row.value
              ) : (
                <dl className="gallery-lightbox-details-items">
                  {row.value.map((item, at) => (
                    <div key={at}>
                      <dt>{item.label}</dt>
                      <dd>{item.value}</dd>
                    </div>
                  ))}
                </dl>
              )}
            </dd>
          </div>
        ))}
      </dl>
    </aside>
  );
}
