import { useRef, type MouseEvent } from 'react';
import { formatGatewayTime, type TaskRecord, type WorkflowSummary } from '@/lib/gateway';
import { resultKindLabel, taskPresentation, useModalFocus } from '@/shared';

export interface DeleteDialogProps {
  task: TaskRecord;
  summary: WorkflowSummary | undefined;
  isDeleting: boolean;
  /** The last deletion's failure, already put into words. */
  error: string | null;
  onCancel: () => void;
  onConfirm: (taskId: string) => void;
}

export function DeleteDialog({ task, summary, isDeleting, error, onCancel, onConfirm }: DeleteDialogProps) {
  const { title } = taskPresentation(task, summary);
  const ref = useRef<HTMLDivElement>(null);
  useModalFocus(ref);
  const onBackdropClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget && !isDeleting) onCancel();
  };

  return (
    <div ref={ref} className="gallery-dialog-backdrop" role="dialog" aria-modal="true" aria-label="删除作品确认" onClick={onBackdropClick}>
      <div className="gallery-dialog">
        <p className="gallery-dialog-eyebrow">危险操作</p>
        <h2>确认删除这份作品？</h2>
        <p className="muted">将永久删除“{title}”及其结果文件，删除后无法恢复。</p>
        <p className="gallery-dialog-meta">
          {resultKindLabel(task.result_asset?.kind)} · {formatGatewayTime(task.updated_at)}
        </p>
        {error !== null ? <p className="message error">{error}</p> : null}
        <div className="gallery-dialog-actions">
          <button
            type="button"
            className="gallery-dialog-button gallery-dialog-button-ghost"
            disabled={isDeleting}
            onClick={onCancel}
          >
            取消
          </button>
          <button
            type="button"
            className="gallery-dialog-button gallery-dialog-button-danger"
            disabled={isDeleting}
            onClick={() => onConfirm(task.id)}
          >
            {isDeleting ? '删除中' : '删除作品'}
          </button>
        </div>
      </div>
    </div>
  );
}
