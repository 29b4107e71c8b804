import { cancelUpload, discardTemporaryFile, pickFile, readClipboardFiles, type ClipboardFile } from '@/lib/bridge';
import { createTask, uploadAsset, type AssetRecord, type Identifier, type TaskRecord } from '@/lib/gateway';

/** The run page's outside operations; tests hand the wizard their own. */
export interface RunApi {
  /** A local path, or nothing when the user cancels the dialog. */
  pickFile: (title: string, accept: readonly string[]) => Promise<string | null | undefined>;
  /** `uploadId` names the transfer in progress events and for `cancelUpload`. */
  uploadAsset: (path: string, assetKind: string, uploadId: string) => Promise<AssetRecord>;
  /** The cancelled upload then rejects with the cancelled error. */
  cancelUpload: (uploadId: string) => Promise<void>;
  createTask: (workflowKey: string, params: Record<string, string>, assetBindings: Record<string, Identifier>) => Promise<TaskRecord>;
  /** The clipboard's files, in order; none when it holds neither files nor an image. */
  readClipboardFiles: () => Promise<ClipboardFile[]>;
  /** Removes a temporary file of the clipboard once nothing reads it any more. */
  discardTemporaryFile: (path: string) => Promise<void>;
}

export const hostRunApi: RunApi = {
  pickFile: (title, accept) => pickFile(title, [...accept]),
  uploadAsset: (path, assetKind, uploadId) => uploadAsset(path, assetKind, uploadId),
  cancelUpload: async (uploadId) => {
    await cancelUpload(uploadId);
  },
  createTask: (workflowKey, params, assetBindings) =>
    createTask({ workflow_key: workflowKey, params, asset_bindings: assetBindings }),
  readClipboardFiles,
  discardTemporaryFile: async (path) => {
    await discardTemporaryFile(path);
  },
};

/** Unique among the transfers of this document; the host only needs to tell them apart. */
export function newUploadId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return `upload-${Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('')}`;
}
