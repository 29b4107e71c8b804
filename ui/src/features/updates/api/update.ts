import { isDesktopHost, type UpdateDownloadEvent } from '@/lib/bridge';

export type InstallPhase = 'started' | 'progress' | 'finished';

export interface InstallProgress {
  phase: InstallPhase;
  /** Size of the whole package, when the release host tells it ("started"). */
  contentLength?: number;
  /** Bytes received since the previous report ("progress"). */
  chunkLength?: number;
}

export interface DesktopUpdate {
  version: string;
  /** Downloads and installs this version, then restarts the program into it. */
  install: (onProgress: (progress: InstallProgress) => void) => Promise<void>;
}

function progressOf(event: UpdateDownloadEvent): InstallProgress {
  switch (event.event) {
    case 'Started':
      return event.contentLength === undefined ? { phase: 'started' } : { phase: 'started', contentLength: event.contentLength };
    case 'Progress':
      return { phase: 'progress', chunkLength: event.chunkLength };
    case 'Finished':
      return { phase: 'finished' };
  }
}

// The updater's own wording when the manifest has no entry for any of this build's target keys.
function isMissingPlatform(error: unknown): boolean {
  const message = (error instanceof Error ? error.message : typeof error === 'string' ? error : '').toLowerCase();
  return message.includes('fallback platforms') && message.includes('were found');
}

/** The version the release host offers over the running one, or null; outside the desktop host always null. */
export async function checkDesktopUpdate(): Promise<DesktopUpdate | null> {
  if (!isDesktopHost()) return null;
  const updater = await import('./updater');
  let handle;
  try {
    handle = await updater.checkForUpdate();
  } catch (error) {
    if (isMissingPlatform(error)) return null;
    throw error;
  }
  if (!handle) return null;
  const offered = handle;
  return {
    version: offered.version,
    install: async (onProgress) => {
      await updater.downloadAndInstall(offered, (event) => onProgress(progressOf(event)));
      const { restartProcess } = await import('./process');
      await restartProcess();
    },
  };
}
