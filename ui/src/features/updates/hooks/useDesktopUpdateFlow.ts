import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import type { SessionOverview } from '@/lib/gateway';
import type { StatusBanner } from '@/shared';
import { desktopUpdateQuery, updateKeys } from '../api/queries';
import { createDesktopUpdateFlow } from '../updateFlow';

export interface DesktopUpdateFlowInput {
  /** The session value: undefined while its first load runs, null when nobody is signed in. */
  session: SessionOverview | null | undefined;
  /**
   * The root's banner operation, which keeps a banner that reads the same as the new one. The
   * first one given serves for the life of the root, as the installation outlives renders.
   */
  setBanner: (banner: StatusBanner | null) => void;
}

/**
 * The whole desktop update flow for the root: runs the update check, and on every change of the
 * session value or of the check's state decides the banner and starts, or holds back, the
 * automatic installation.
 */
export function useDesktopUpdateFlow({ session, setBanner }: DesktopUpdateFlowInput): void {
  const client = useQueryClient();
  const check = useQuery(desktopUpdateQuery());

  const [flow] = useState(() =>
    createDesktopUpdateFlow({
      setBanner,
      reloadCheck: () => client.refetchQueries({ queryKey: updateKeys.desktopUpdate, exact: true }),
    }),
  );

  const { data, error, isError, isFetching } = check;
  useEffect(() => {
    flow.evaluate({ session, check: { update: data, error, isError, isFetching } });
  }, [flow, session, data, error, isError, isFetching]);
}
