import type { FC } from 'react';
import type { WorkflowSummary } from '@/lib/gateway';

export interface WorkflowRunPageProps {
  workflows: WorkflowSummary[];
  /** Re-reads the session overview (new balance); resolves when the read has ended. */
  onRefreshOverview: () => Promise<void>;
}

// Stands in until the page is built; the props are the page's contract with the root.
export const WorkflowRunPage: FC<WorkflowRunPageProps> = () => (
  <div className="page-stack">
    <h1>创作</h1>
  </div>
);
