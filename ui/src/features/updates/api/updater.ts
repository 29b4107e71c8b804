// Loaded on demand: script interface of the host's updater facility.
import { invoke, onUpdateDownload, type UpdateDownloadEvent } from '@/lib/bridge';

/** How long the host may take to fetch and read the release manifest. */
export const checkTimeoutMs = 15_000;

export interface UpdateHandle {
  version: string;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// A handle without a version could neither be shown nor installed: it fails the check instead.
function handleOf(answer: unknown): UpdateHandle | null {
  if (answer === null || answer === undefined) return null;
  if (isRecord(answer) && typeof answer.version === 'string' && answer.version !== '') return { version: answer.version };
  throw 'the updater answered without an offered version';
}

export async function checkForUpdate(): Promise<UpdateHandle | null> {
  return handleOf(await invoke<unknown>('shell:check_update', { timeout: checkTimeoutMs }));
}

/**
 * Downloads, verifies and installs the offered version, reporting each step the host sends until
 * the host answers. The subscription starts before the request so that no early step is missed.
 */
export async function downloadAndInstall(handle: UpdateHandle, onEvent: (event: UpdateDownloadEvent) => void): Promise<void> {
  const stop = onUpdateDownload(onEvent);
  try {
    await invoke<null>('shell:download_and_install', { version: handle.version });
  } finally {
    stop();
  }
}
