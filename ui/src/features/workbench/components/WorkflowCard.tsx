import { Link } from 'react-router';
import {
  creditCostText,
  workflowComplexityText,
  workflowEyebrow,
  workflowRoute,
  workflowSummaryText,
  type WorkflowSummary,
} from '@/lib/catalog';
import { assetCountText, setupText, workflowDurationText } from '../workflowFacts';

export interface WorkflowCardProps {
  workflow: WorkflowSummary;
  /** The gateway's whole list, over which prices and complexity are computed. */
  gatewayWorkflows: WorkflowSummary[];
}

export function WorkflowCard({ workflow, gatewayWorkflows }: WorkflowCardProps) {
  return (
    <article className="feature-card workflow-card">
      <div className="workflow-card-header">
        <div className="workflow-card-title-block">
          <p className="eyebrow">{workflowEyebrow(workflow)}</p>
          {workflow.entry_subtitle ? <span className="workflow-card-subtitle">{workflow.entry_subtitle}</span> : null}
        </div>
        <div className="workflow-meta-chips">
          <span className="meta-chip">{workflowComplexityText(workflow, gatewayWorkflows)}</span>
          <span className="meta-chip is-cost">{creditCostText(workflow, gatewayWorkflows)}</span>
        </div>
      </div>
      <h3>{workflow.entry_title}</h3>
      <p className="muted workflow-card-summary">{workflowSummaryText(workflow)}</p>
      <ul className="workflow-card-facts">
        <li>{assetCountText(workflow)}</li>
        <li>{setupText(workflow)}</li>
        <li>{workflowDurationText(workflow)}</li>
      </ul>
      <Link className="button-primary workflow-card-action" to={workflowRoute(workflow.workflow_key)}>
        开始创作
      </Link>
    </article>
  );
}
