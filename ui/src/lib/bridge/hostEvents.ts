import { listen, type Unlisten } from './events';

/** Files dropped on the main window, with the drop point in CSS pixels of the page. */
export interface FilesDropped {
  paths: string[];
  x: number;
  y: number;
}

export interface UploadProgress {
  uploadId: string;
  sentBytes: number;
  totalBytes: number;
}

/** One step of the updater's download and install, in the order the host sends them. */
export type UpdateDownloadEvent =
  | { event: 'Started'; contentLength?: number }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

type Raw = Record<string, unknown>;

const isRecord = (value: unknown): value is Raw => typeof value === 'object' && value !== null && !Array.isArray(value);
const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

// Payloads cross a process boundary; one that does not have the promised shape is dropped
// rather than handed on half-read.
function filesDroppedOf(payload: unknown): FilesDropped | null {
  if (!isRecord(payload) || !Array.isArray(payload.paths) || !isNumber(payload.x) || !isNumber(payload.y)) return null;
  const paths = payload.paths.filter((path): path is string => typeof path === 'string');
  return { paths, x: payload.x, y: payload.y };
}

function uploadProgressOf(payload: unknown): UploadProgress | null {
  if (!isRecord(payload) || typeof payload.uploadId !== 'string') return null;
  if (!isNumber(payload.sentBytes) || !isNumber(payload.totalBytes)) return null;
  return { uploadId: payload.uploadId, sentBytes: payload.sentBytes, totalBytes: payload.totalBytes };
}

function updateDownloadOf(payload: unknown): UpdateDownloadEvent | null {
  if (!isRecord(payload)) return null;
  switch (payload.event) {
    case 'Started': {
      const { contentLength } = payload;
      if (contentLength === undefined || contentLength === null) return { event: 'Started' };
      return isNumber(contentLength) ? { event: 'Started', contentLength } : null;
    }
    case 'Progress':
      return isNumber(payload.chunkLength) ? { event: 'Progress', chunkLength: payload.chunkLength } : null;
    case 'Finished':
      return { event: 'Finished' };
    default:
      return null;
  }
}

function typed<T>(name: string, read: (payload: unknown) => T | null, handler: (event: T) => void): Unlisten {
  return listen<unknown>(name, (payload) => {
    const event = read(payload);
    if (event) handler(event);
  });
}

export const onFilesDropped = (handler: (event: FilesDropped) => void): Unlisten =>
  typed('files-dropped', filesDroppedOf, handler);

export const onUploadProgress = (handler: (event: UploadProgress) => void): Unlisten =>
  typed('upload-progress', uploadProgressOf, handler);

export const onUpdateDownload = (handler: (event: UpdateDownloadEvent) => void): Unlisten =>
  typed('update-download', updateDownloadOf, handler);
