import type { FC } from 'react';
import type { WorkflowSummary } from '@/lib/gateway';

export interface WorkbenchPageProps {
  workflows: WorkflowSummary[];
}

// Stands in until the page is built; the props are the page's contract with the root.
export const WorkbenchPage: FC<WorkbenchPageProps> = () => (
  <div className="page-stack">
    <h1>创作台</h1>
  </div>
);
