import { QueryClientProvider, useQuery, type QueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { getClientVersion } from '../gateway/commands';
import { BootScreen } from './BootScreen';
import { documentTitle } from './documentTitle';
import { queryKeys } from './queryKeys';
import { checkDesktopUpdate } from './update';

const updateFreshMs = 300_000;

function RootContent() {
  const clientVersion = useQuery({
    queryKey: queryKeys.clientVersion,
    queryFn: getClientVersion,
    staleTime: Infinity,
  });
  useQuery({
    queryKey: queryKeys.desktopUpdate,
    queryFn: checkDesktopUpdate,
    retry: false,
    staleTime: updateFreshMs,
    refetchOnWindowFocus: false,
  });

  const version = clientVersion.data;
  useEffect(() => {
    document.title = documentTitle(version);
  }, [version]);

  return <BootScreen title="正在准备创作空间" detail="正在同步你的账号会话与本地设置。" />;
}

export function AppRoot({ queryClient }: { queryClient: QueryClient }) {
  return (
    <QueryClientProvider client={queryClient}>
      <RootContent />
    </QueryClientProvider>
  );
}
