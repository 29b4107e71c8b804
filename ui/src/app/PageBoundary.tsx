import { useQueryClient, type Query } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { useLocation } from 'react-router';
import { bootstrapSessionQuery } from '@/features/session';
import { PageErrorBoundary } from '@/shared';
import { retryFailedPages } from './onDemandPage';
import { appKeys } from './queries';

// The session and the host's version stay as they are: a page's reload must not put the window
// back to start-up or, should the gateway be down meanwhile, to the unreachable screen.
const keptFamilies: ReadonlySet<unknown> = new Set([bootstrapSessionQuery().queryKey[0], appKeys.clientVersion[0]]);
const pageRead = (query: Query) => !keptFamilies.has(query.queryKey[0]);

/** One page inside the shell: when it throws, a card takes its place and the sidebar stays. */
export function PageBoundary({ children }: { children: ReactNode }) {
  const client = useQueryClient();
  const { pathname } = useLocation();
  // Reads still shown are fetched again at once; the page's own, unmounted with it, when it mounts.
  const reload = () => {
    retryFailedPages();
    void client.invalidateQueries({ predicate: pageRead });
  };
  return (
    <PageErrorBoundary onReload={reload} resetKey={pathname}>
      {children}
    </PageErrorBoundary>
  );
}

/** Around everything: what no page boundary caught still leaves a way back. */
export function RootBoundary({ children }: { children: ReactNode }) {
  const client = useQueryClient();
  const reload = () => {
    retryFailedPages();
    void client.invalidateQueries();
  };
  return (
    <PageErrorBoundary onReload={reload} fullWindow>
      {children}
    </PageErrorBoundary>
  );
}
