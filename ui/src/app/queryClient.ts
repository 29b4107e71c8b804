import { QueryClient } from '@tanstack/react-query';

export const inactiveCacheTimeMs = 300_000;

export function retryDelayMs(failureCount: number): number {
  return Math.min(1000 * 2 ** failureCount, 30_000);
}

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        retry: 1,
        retryDelay: retryDelayMs,
        refetchOnWindowFocus: false,
        staleTime: 0,
        gcTime: inactiveCacheTimeMs,
        networkMode: 'online',
        refetchIntervalInBackground: false,
        structuralSharing: true,
      },
      mutations: {
        retry: 0,
      },
    },
  });
}
