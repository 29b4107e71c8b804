import { queryOptions } from '@tanstack/react-query';
import { bootstrapSession } from '@/lib/gateway';

export const sessionKeys = {
  bootstrap: ['bootstrap-session'] as const,
};

/** The start-up check: the signed-in overview, or null when nobody is signed in. */
export const bootstrapSessionQuery = () =>
  queryOptions({
    queryKey: sessionKeys.bootstrap,
    queryFn: bootstrapSession,
  });
