import { Navigate, Route, Routes } from 'react-router';
import { AccountPage, type AccountPageProps } from '@/features/account';
import { ActivityLogPage, type ActivityLogPageProps } from '@/features/activity';
import { ResultsGalleryPage } from '@/features/results';
import { WorkflowRunPage } from '@/features/run';
import { SidebarShell, type SidebarShellProps } from '@/features/shell';
import { WorkbenchPage } from '@/features/workbench';
import type { WorkflowSummary } from '@/lib/gateway';

export interface SignedInRoutesProps {
  shell: Omit<SidebarShellProps, 'children'>;
  workflows: WorkflowSummary[];
  onRefreshOverview: () => Promise<void>;
  activity: ActivityLogPageProps;
  account: AccountPageProps;
}

const toWorkbench = <Navigate to="/workbench" replace />;

export function SignedInRoutes({ shell, workflows, onRefreshOverview, activity, account }: SignedInRoutesProps) {
  return (
    <Routes>
      <Route element={<SidebarShell {...shell} />}>
        <Route index element={toWorkbench} />
        <Route path="activate" element={toWorkbench} />
        <Route path="workbench" element={<WorkbenchPage workflows={workflows} />} />
        <Route path="workflows/:workflowSlug" element={<WorkflowRunPage workflows={workflows} onRefreshOverview={onRefreshOverview} />} />
        <Route path="tasks" element={<ActivityLogPage {...activity} />} />
        <Route path="results" element={<ResultsGalleryPage workflows={workflows} />} />
        <Route path="account" element={<AccountPage {...account} />} />
        <Route path="*" element={toWorkbench} />
      </Route>
    </Routes>
  );
}
