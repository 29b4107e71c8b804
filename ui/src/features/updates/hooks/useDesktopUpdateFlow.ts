import { useQuery } from '@tanstack/react-query';
import { useEffect } from 'react';
import type { SessionOverview } from '@/lib/gateway';
import type { StatusBanner } from '@/shared';
import { desktopUpdateQuery } from '../api/queries';

export interface DesktopUpdateFlowInput {
  /** The session value: undefined while its first load runs, null when nobody is signed in. */
  session: SessionOverview | null | undefined;
  setBanner: (banner: StatusBanner | null) => void;
}

/**
 * Drives the update check from the root. While no update is known, every change of the session
 * value or of the check's state clears the shared banner.
 */
export function useDesktopUpdateFlow({ session, setBanner }: DesktopUpdateFlowInput): void {
  const check = useQuery(desktopUpdateQuery());
  const { status, fetchStatus, data, error } = check;

  useEffect(() => {
    if (status === 'error' || data) return;
    setBanner(null);
  }, [session, status, fetchStatus, data, error, setBanner]);
}
