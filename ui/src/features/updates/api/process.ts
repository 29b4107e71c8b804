// Loaded on demand: script interface of the host's process facility. Neither call returns.
import { invoke } from '@/lib/bridge';

export const exitProcess = (code: number) => invoke<never>('shell:exit', { code });
export const restartProcess = () => invoke<never>('shell:restart');
