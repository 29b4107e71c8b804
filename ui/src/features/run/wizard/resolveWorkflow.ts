import { findBuiltinWorkflow, workflowKeyFromSlug, type WorkflowSummary } from '@/lib/catalog';

/** The gateway's own summary of the key first, then the built-in entry. */
export function findRunWorkflow(key: string, gatewayWorkflows: readonly WorkflowSummary[]): WorkflowSummary | null {
  const listed = gatewayWorkflows.find((summary) => summary.workflow_key === key);
  if (listed) return listed;
  return findBuiltinWorkflow(key)?.toSummary() ?? null;
}

/**
 * The workflow a run page shows. Hidden and underlying gateway workflows open too when their
 * path is entered directly.
 */
export function resolveRunWorkflow(slug: string | null, gatewayWorkflows: readonly WorkflowSummary[]): WorkflowSummary | null {
  return findRunWorkflow(slug === null ? '' : workflowKeyFromSlug(slug), gatewayWorkflows);
}
