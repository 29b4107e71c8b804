import { queryOptions } from '@tanstack/react-query';
import { bootstrapSession } from '@/lib/gateway';

export const sessionKeys = {
  bootstrap: ['bootstrap-session'] as const,
};

/** The start-up check: the signed-in overview, or null when nobody is signed in. */
export const bootstrapSessionQuery = () =>
  queryOptions({
    queryKey: sessionKeys.bootstrap,
    queryFn: () => bootstrapSession(),
  });

/**
 * The same read when the user asks for it ("重新连接"): its first attempt may ask again to unlock a
 * keyring the user refused to unlock; its retry does not, so one action brings one prompt at most.
 */
export function reconnectSessionQuery() {
  let userAction = true;
  return queryOptions({
    ...bootstrapSessionQuery(),
    queryFn: () => {
      const first = userAction;
      userAction = false;
      return bootstrapSession({ userAction: first });
    },
    staleTime: 0,
  });
}
