import { queryOptions } from '@tanstack/react-query';
import { getClientVersion } from '@/lib/bridge';

export const appKeys = {
  clientVersion: ['client-version'] as const,
};

export const clientVersionQuery = () =>
  queryOptions({
    queryKey: appKeys.clientVersion,
    queryFn: getClientVersion,
    staleTime: Infinity,
  });
