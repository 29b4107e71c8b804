import { useEffect, useRef, type KeyboardEvent } from 'react';
import { useModalFocus } from '@/shared';
import type { ContextMenu } from '../gallery';

export interface CardMenuProps {
  menu: ContextMenu;
  onRunAgain: () => void;
  onDelete: () => void;
  onClose: () => void;
}

// Kept inside the window whatever the point of the right click.
const menuWidth = 180;
const menuHeight = 104;

/** The card's own menu, in place of the browser's, for a result that can run again. */
export function CardMenu({ menu, onRunAgain, onDelete, onClose }: CardMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  // Tab goes round the items like the arrows do.
  useModalFocus(ref);

  useEffect(() => {
    const closeOutside = (event: PointerEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    window.addEventListener('pointerdown', closeOutside, true);
    window.addEventListener('blur', onClose);
    return () => {
      window.removeEventListener('pointerdown', closeOutside, true);
      window.removeEventListener('blur', onClose);
    };
  }, [onClose]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const items = [...(ref.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const step = event.key === 'ArrowUp' ? -1 : 1;
    items[(at + step + items.length) % items.length]?.focus();
  };

  const left = Math.max(8, Math.min(menu.x, window.innerWidth - menuWidth - 8));
  const top = Math.max(8, Math.min(menu.y, window.innerHeight - menuHeight - 8));
  return (
    <div ref={ref} className="gallery-card-menu" role="menu" aria-label="作品操作" style={{ left, top }} onKeyDown={onKeyDown}>
      <button type="button" role="menuitem" className="gallery-card-menu-item" onClick={onRunAgain}>
        再次生成
      </button>
      <button type="button" role="menuitem" className="gallery-card-menu-item is-danger" onClick={onDelete}>
        删除作品
      </button>
    </div>
  );
}
