import { Navigate, useLocation, useSearchParams } from 'react-router';
import { workflowDurationText } from '@/features/workbench';
import { creditCostText, workflowComplexityText, workflowEyebrow, workflowSlugOfPath, workflowSummaryText } from '@/lib/catalog';
import type { WorkflowSummary } from '@/lib/gateway';
import type { RunApi } from '../api/runApi';
import { runAgainParam } from '../recipes/runAgain';
import { resolveRunWorkflow } from '../wizard/resolveWorkflow';
import { RunWizard } from './RunWizard';

export interface WorkflowRunPageProps {
  workflows: WorkflowSummary[];
  /** Re-reads the session overview (new balance); resolves when the read has ended. */
  onRefreshOverview: () => Promise<void>;
  /** Replaces the page's outside operations; the host's when left out. */
  api?: RunApi;
}

export function WorkflowRunPage({ workflows, onRefreshOverview, api }: WorkflowRunPageProps) {
  const workflow = resolveRunWorkflow(workflowSlugOfPath(useLocation().pathname), workflows);
  const again = useSearchParams()[0].get(runAgainParam);
  if (!workflow) return <Navigate to="/workbench" replace />;

  return (
    <div className="page-stack run-page">
      <section className="hero-band compact">
        <div className="run-hero-copy">
          <p className="eyebrow">{workflowEyebrow(workflow)}</p>
          <h1>{workflow.entry_title}</h1>
          <p className="muted">{workflowSummaryText(workflow)}</p>
          <div className="workflow-meta-chips">
            <span className="meta-chip">{workflowComplexityText(workflow, workflows)}</span>
            <span className="meta-chip is-cost">{creditCostText(workflow, workflows)}</span>
            <span className="meta-chip">{workflowDurationText(workflow)}</span>
          </div>
        </div>
      </section>
      {/* Another workflow's path, or another task to run again, opens a fresh wizard rather than carrying values across. */}
      <RunWizard
        key={`${workflow.workflow_key}\n${again ?? ''}`}
        workflow={workflow}
        availableWorkflows={workflows}
        onRefreshOverview={onRefreshOverview}
        api={api}
        againTaskId={again}
      />
    </div>
  );
}
