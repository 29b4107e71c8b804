import { useEffect, useRef } from 'react';
import { selectedCountText } from '../library/bulkDeletion';

export interface SelectionBarProps {
  count: number;
  /** The last bulk deletion's closing line, until the next one starts. */
  summary: { text: string; failed: boolean } | null;
  onSelectAll: () => void;
  onDelete: () => void;
  onDone: () => void;
}

export function SelectionBar({ count, summary, onSelectAll, onDelete, onDone }: SelectionBarProps) {
  // The bar takes the place of the button that opened it, so the focus moves on to the bar.
  const first = useRef<HTMLButtonElement>(null);
  useEffect(() => first.current?.focus(), []);
  return (
    <div className="library-selection-bar" role="group" aria-label="批量管理">
      <span className="library-selection-count" aria-live="polite">
        {selectedCountText(count)}
      </span>
      <button ref={first} type="button" className="library-selection-button" onClick={onSelectAll}>
        全选
      </button>
      <button type="button" className="library-selection-button is-danger" disabled={count === 0} onClick={onDelete}>
        删除所选
      </button>
      <button type="button" className="library-selection-button is-primary" onClick={onDone}>
        完成
      </button>
      {summary !== null ? (
        <p className={summary.failed ? 'message error library-selection-summary' : 'library-selection-summary'} role="status">
          {summary.text}
        </p>
      ) : null}
    </div>
  );
}
