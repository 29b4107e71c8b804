// Loaded on demand: script interface of the host's process facility. Neither call returns.
import { invoke } from '../gateway/native';

export const exitProcess = (code: number) => invoke<never>('shell:exit', { code });
export const restartProcess = () => invoke<never>('shell:restart');
