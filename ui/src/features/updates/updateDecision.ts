import type { SessionOverview } from '@/lib/gateway';

/** What the root knows of the update check at one moment. */
export interface UpdateCheckState {
  /** The offered version; null when none is offered, undefined before the first answer. */
  update: { version: string } | null | undefined;
  error: unknown;
  isError: boolean;
  /** A load of the check is running (the first one, or a new one after "重新检查"). */
  isFetching: boolean;
}

export interface UpdateSituation {
  /** The session value: undefined while its first load runs, null when nobody is signed in. */
  session: SessionOverview | null | undefined;
  check: UpdateCheckState;
  installing: boolean;
  /** The version whose automatic installation was last started in this document. */
  attemptedVersion: string | null;
}

export type UpdateStep =
  | { kind: 'check-failed'; error: unknown }
  | { kind: 'clear' }
  | { kind: 'wait'; version: string; activeTasks: number }
  | { kind: 'install'; version: string }
  /** Whatever banner is shown stays: an installation runs, or this version was already tried. */
  | { kind: 'leave' };

/** Creations in progress for the signed-in user; a profile that does not say counts as none. */
export function activeTaskCount(session: SessionOverview | null | undefined): number {
  const count = session?.me.active_tasks;
  return typeof count === 'number' && Number.isFinite(count) ? count : 0;
}

export function decideUpdate({ session, check, installing, attemptedVersion }: UpdateSituation): UpdateStep {
  if (check.isError && !check.isFetching && !installing) return { kind: 'check-failed', error: check.error };
  const update = check.update;
  if (!update) return installing ? { kind: 'leave' } : { kind: 'clear' };
  // Once this version's installation has started, its own banners (phases, failure with
  // "重新尝试") stay until an action starts over: a waiting notice would promise an automatic
  // installation that the attempt guard no longer allows.
  if (installing || attemptedVersion === update.version) return { kind: 'leave' };
  // Only a session already loaded can hold back the installation; on the first load nobody waits.
  const activeTasks = activeTaskCount(session);
  if (session && activeTasks > 0) return { kind: 'wait', version: update.version, activeTasks };
  return { kind: 'install', version: update.version };
}
