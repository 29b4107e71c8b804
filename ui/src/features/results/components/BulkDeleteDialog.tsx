import { useRef, type MouseEvent } from 'react';
import { useModalFocus } from '@/shared';
import { bulkDeletionProgress, bulkDeletionTitle } from '../library/bulkDeletion';

export interface BulkDeleteDialogProps {
  count: number;
  /** How many have come back while the deletion runs; null before it starts. */
  progress: { done: number; total: number } | null;
  /** After "取消" while running: the requests already sent are finishing. */
  stopping: boolean;
  onConfirm: () => void;
  /** Closes the dialog before the deletion, stops sending more while it runs. */
  onCancel: () => void;
}

export function BulkDeleteDialog({ count, progress, stopping, onConfirm, onCancel }: BulkDeleteDialogProps) {
  const ref = useRef<HTMLDivElement>(null);
  useModalFocus(ref);
  const running = progress !== null;
  const onBackdropClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget && !running) onCancel();
  };
  const title = bulkDeletionTitle(progress?.total ?? count);
  return (
    <div ref={ref} className="gallery-dialog-backdrop" role="dialog" aria-modal="true" aria-label={title} onClick={onBackdropClick}>
      <div className="gallery-dialog">
        <p className="gallery-dialog-eyebrow">危险操作</p>
        <h2>{title}</h2>
        <p className="muted">所选作品及其结果文件将被永久删除，删除后无法恢复。</p>
        {progress !== null ? (
          <div className="gallery-dialog-progress">
            <p role="status">{bulkDeletionProgress(progress.done, progress.total)}</p>
            <progress max={progress.total} value={progress.done} aria-label="删除进度" />
          </div>
        ) : null}
        <div className="gallery-dialog-actions">
          <button
            type="button"
            className="gallery-dialog-button gallery-dialog-button-ghost"
            disabled={stopping}
            onClick={onCancel}
          >
            取消
          </button>
          <button
            type="button"
            className="gallery-dialog-button gallery-dialog-button-danger"
            disabled={running}
            onClick={onConfirm}
          >
            确认删除
          </button>
        </div>
      </div>
    </div>
  );
}
