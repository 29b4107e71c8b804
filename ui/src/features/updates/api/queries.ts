import { queryOptions } from '@tanstack/react-query';
import { checkDesktopUpdate } from './update';

export const updateFreshMs = 300_000;

export const updateKeys = {
  desktopUpdate: ['desktop-update'] as const,
};

/** Checked once per start: fresh for five minutes, never retried. */
export const desktopUpdateQuery = () =>
  queryOptions({
    queryKey: updateKeys.desktopUpdate,
    queryFn: checkDesktopUpdate,
    retry: false,
    staleTime: updateFreshMs,
    refetchOnWindowFocus: false,
  });
