import type { SessionOverview } from '@/lib/gateway';

export type BootState =
  | { kind: 'booting' }
  | { kind: 'unreachable'; error: unknown }
  | { kind: 'signed-in'; overview: SessionOverview }
  | { kind: 'signed-out' };

interface ReadState<T> {
  status: 'pending' | 'error' | 'success';
  data: T | undefined;
  error: unknown;
}

/**
 * What the whole window shows, decided afresh on every render. A read with no value yet is
 * "pending" (also while a reconnect runs after a first read that never succeeded); a failed read
 * that still holds an earlier value stays "error" until a read succeeds.
 */
export function bootDecision(session: ReadState<SessionOverview | null>, clientVersion: Pick<ReadState<unknown>, 'status'>): BootState {
  if (session.status === 'pending' || clientVersion.status === 'pending') return { kind: 'booting' };
  if (session.status === 'error') return { kind: 'unreachable', error: session.error };
  return session.data ? { kind: 'signed-in', overview: session.data } : { kind: 'signed-out' };
}
