import type { DragEvent } from 'react';
import type { AssetSlot } from '@/lib/catalog';
import type { AssetRecord } from '@/lib/gateway';
import { fileNameOf } from '../wizard/rules';
import { progressPercent, uploadingText, type TransferProgress } from '../wizard/transferProgress';

export interface AssetSlotCardProps {
  slotKey: string;
  slot: AssetSlot;
  chosenPath: string | undefined;
  uploadedAsset: AssetRecord | undefined;
  /** Present while a file uploads into the slot. */
  progress: TransferProgress | undefined;
  isDragOver: boolean;
  onChoose: () => void;
  onCancel: () => void;
  onDragTarget: (slotKey: string | null) => void;
  onDrop: (files: FileList | null) => void;
}

function UploadProgressBar({ label, progress }: { label: string; progress: TransferProgress }) {
  const percent = progressPercent(progress);
  return (
    <div
      className="asset-slot-progress"
      role="progressbar"
      aria-label={`${label} 上传进度`}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent ?? undefined}
    >
      <span className="asset-slot-progress-fill" style={{ width: `${percent ?? 0}%` }} />
    </div>
  );
}

export function AssetSlotCard(props: AssetSlotCardProps) {
  const { slotKey, slot, chosenPath, uploadedAsset, progress, isDragOver, onChoose, onCancel, onDragTarget, onDrop } = props;
  const uploading = progress !== undefined;

  const suppress = (event: DragEvent) => event.preventDefault();
  const onDragEnter = (event: DragEvent) => {
    event.preventDefault();
    onDragTarget(slotKey);
  };
  // Moving onto a child element also leaves the card; only leaving the card itself clears the mark.
  const onDragLeave = (event: DragEvent<HTMLElement>) => {
    if (!event.currentTarget.contains(event.relatedTarget as Node | null)) onDragTarget(null);
  };
  const onDropFiles = (event: DragEvent) => {
    event.preventDefault();
    onDrop(event.dataTransfer.files);
  };

  return (
    <article
      className={`asset-slot-card${isDragOver ? ' is-drag-over' : ''}${uploading ? ' is-uploading' : ''}`}
      data-slot-key={slotKey}
      // Focusable, so that a click on the card picks the slot a pasted file goes to.
      tabIndex={0}
      onDragEnter={onDragEnter}
      onDragOver={suppress}
      onDragLeave={onDragLeave}
      onDrop={onDropFiles}
    >
      <div className="asset-slot-copy">
        <strong>{slot.label}</strong>
        <p className="muted">{slot.help_text}</p>
      </div>
      <p className="asset-slot-file" title={chosenPath}>
        {chosenPath === undefined ? '未选择' : fileNameOf(chosenPath)}
      </p>
      <div className="inline-actions">
        <button type="button" className="button-secondary" disabled={uploading} onClick={onChoose}>
          选择素材
        </button>
        {uploading ? (
          <button type="button" className="button-inline" onClick={onCancel}>
            取消上传
          </button>
        ) : null}
      </div>
      {uploading ? <UploadProgressBar label={slot.label} progress={progress} /> : null}
      <small className="asset-slot-note">
        {uploading ? uploadingText(progress) : (uploadedAsset?.file_name ?? '拖拽文件到这里也可以直接加入')}
      </small>
    </article>
  );
}
