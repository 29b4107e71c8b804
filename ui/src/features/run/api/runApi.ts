import { cancelUpload, pickFile } from '@/lib/bridge';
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
}

export const hostRunApi: RunApi = {
  pickFile: (title, accept) => pickFile(title, [...accept]),
  uploadAsset: (path, assetKind, uploadId) => uploadAsset(path, assetKind, uploadId),
  cancelUpload: async (uploadId) => {
    await cancelUpload(uploadId);
  },
  createTask: (workflowKey, params, assetBindings) =>
    createTask({ workflow_key: workflowKey, params, asset_bindings: assetBindings }),
};

/** Unique among the transfers of this document; the host only needs to tell them apart. */
export function newUploadId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return `upload-${Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('')}`;
}
