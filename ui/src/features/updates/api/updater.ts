// Loaded on demand: script interface of the host's updater facility.
import { invoke } from '@/lib/bridge';

export interface UpdateHandle {
  version: string;
}

export const checkForUpdate = () => invoke<UpdateHandle | null>('shell:check_update');
export const downloadAndInstall = () => invoke<null>('shell:download_and_install');
