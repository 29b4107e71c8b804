import { findBuiltinWorkflow, workflowKeyFromSlug, type WorkflowSummary } from '@/lib/catalog';

/**
 * The workflow a run page shows: the gateway's own summary first, then the built-in entry. Hidden
 * and underlying gateway workflows open too when their path is entered directly.
 */
export function resolveRunWorkflow(slug: string | undefined, gatewayWorkflows: readonly WorkflowSummary[]): WorkflowSummary | null {
  const key = slug === undefined ? '' : workflowKeyFromSlug(slug);
  const listed = gatewayWorkflows.find((summary) => summary.workflow_key === key);
  if (listed) return listed;
  return findBuiltinWorkflow(key)?.toSummary() ?? null;
}
