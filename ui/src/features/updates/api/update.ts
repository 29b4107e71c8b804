import { isDesktopHost } from '@/lib/bridge';

export interface DesktopUpdate {
  version: string;
  install: () => Promise<void>;
}

// The updater's own wording when the manifest has no entry for any of this build's target keys.
function isMissingPlatform(error: unknown): boolean {
  const message = (error instanceof Error ? error.message : typeof error === 'string' ? error : '').toLowerCase();
  return message.includes('fallback platforms') && message.includes('were found');
}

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
  return {
    version: handle.version,
    install: async () => {
      await updater.downloadAndInstall();
      const { restartProcess } = await import('./process');
      await restartProcess();
    },
  };
}
