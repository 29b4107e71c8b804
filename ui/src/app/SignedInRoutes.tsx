import { Suspense, type ReactNode } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router';
import type { AccountPageProps } from '@/features/account';
import type { ActivityLogPageProps } from '@/features/activity';
import { SidebarShell, type SidebarShellProps } from '@/features/shell';
import { WorkbenchPage } from '@/features/workbench';
import type { WorkflowSummary } from '@/lib/gateway';
import { onDemandPage } from './onDemandPage';
import { PageBoundary } from './PageBoundary';

export interface SignedInRoutesProps {
  shell: Omit<SidebarShellProps, 'children'>;
  workflows: WorkflowSummary[];
  onRefreshOverview: () => Promise<void>;
  activity: ActivityLogPageProps;
  account: AccountPageProps;
}

const toWorkbench = <Navigate to="/workbench" replace />;

// The start-up script carries the shell and the workbench; the other pages come when first opened.
const WorkflowRunPage = onDemandPage(() => import('@/features/run/page'));
const ActivityLogPage = onDemandPage(() => import('@/features/activity/page'));
const ResultsGalleryPage = onDemandPage(() => import('@/features/results/page'));
const AccountPage = onDemandPage(() => import('@/features/account/page'));

// Each page has its own boundary inside the shell, so a page that fails leaves the sidebar.
const page = (element: ReactNode) => <PageBoundary>{element}</PageBoundary>;
const onDemand = (element: ReactNode) => page(<Suspense fallback={null}>{element}</Suspense>);

export function SignedInRoutes({ shell, workflows, onRefreshOverview, activity, account }: SignedInRoutesProps) {
  // Every visit to a run page starts a fresh wizard: a navigation away is held back while the next
  // page loads, and opening the entry again in that moment must not find the last wizard's state.
  const { key: visit } = useLocation();
  return (
    <Routes>
      <Route element={<SidebarShell {...shell} />}>
        <Route index element={toWorkbench} />
        <Route path="activate" element={toWorkbench} />
        <Route path="workbench" element={page(<WorkbenchPage workflows={workflows} />)} />
        <Route path="workflows/:workflowSlug" element={onDemand(<WorkflowRunPage key={visit} workflows={workflows} onRefreshOverview={onRefreshOverview} />)} />
        <Route path="tasks" element={onDemand(<ActivityLogPage {...activity} />)} />
        <Route path="results" element={onDemand(<ResultsGalleryPage workflows={workflows} />)} />
        <Route path="account" element={onDemand(<AccountPage {...account} />)} />
        <Route path="*" element={toWorkbench} />
      </Route>
    </Routes>
  );
}
