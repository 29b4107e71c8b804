import { invoke } from './invoke';

/** A local file on the clipboard; a temporary one was written by the host and is the page's to discard. */
export interface ClipboardFile {
  path: string;
  temporary: boolean;
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

// The answer crosses a process boundary: entries without a usable path are left out rather than
// handed on half-read.
function clipboardFilesOf(answer: unknown): ClipboardFile[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((entry: unknown) =>
    isRecord(entry) && typeof entry.path === 'string' && entry.path.trim() !== ''
      ? [{ path: entry.path, temporary: entry.temporary === true }]
      : [],
  );
}

/** The clipboard's files in order; an image without a file behind it comes as a temporary PNG. */
export const readClipboardFiles = async (): Promise<ClipboardFile[]> => clipboardFilesOf(await invoke<unknown>('read_clipboard_files'));

/** Removes a file `readClipboardFiles` created; the host refuses any other path. */
export const discardTemporaryFile = (path: string) => invoke<null>('discard_temporary_file', { path });
