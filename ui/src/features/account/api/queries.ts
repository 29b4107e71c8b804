import { queryOptions } from '@tanstack/react-query';
import { getDefaultDownloadDir } from '@/lib/bridge';
import { listPackages, listTasks, type Identifier } from '@/lib/gateway';

export const accountKeys = {
  creditPackages: ['credit-packages'] as const,
  accountTasks: (userId: Identifier) => ['account-tasks', userId] as const,
  defaultDownloadDir: ['default-download-dir'] as const,
};

/** Public: read whether or not someone is signed in. */
export const creditPackagesQuery = () =>
  queryOptions({
    queryKey: accountKeys.creditPackages,
    queryFn: listPackages,
  });

/** Not polled: tasks started later in the run count from the next sign-in on. */
export const accountTasksQuery = (userId: Identifier) =>
  queryOptions({
    queryKey: accountKeys.accountTasks(userId),
    queryFn: listTasks,
  });

export const defaultDownloadDirQuery = () =>
  queryOptions({
    queryKey: accountKeys.defaultDownloadDir,
    queryFn: getDefaultDownloadDir,
    staleTime: Infinity,
  });
