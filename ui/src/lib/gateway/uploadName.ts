const maxUploadNameLength = 120;

/** The name sent with an upload: the file's own name reduced to safe ASCII. */
export function sanitizeUploadFileName(path: string): string {
  const base = path.split(/[/\\]/).pop() ?? '';
  const name = base.trim().replace(/[^A-Za-z0-9._-]+/g, '_').slice(0, maxUploadNameLength);
  return name || 'upload.bin';
}
