import { QueryClientProvider, useQuery, type QueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { desktopUpdateQuery } from '@/features/updates';
import { BootScreen } from '@/shared';
import { documentTitle } from './documentTitle';
import { clientVersionQuery } from './queries';

function RootContent() {
  const clientVersion = useQuery(clientVersionQuery());
  useQuery(desktopUpdateQuery());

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
