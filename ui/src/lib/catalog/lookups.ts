import { builtinWorkflows } from './builtins';
import { workflowCopies } from './copies';
import type { BuiltinWorkflow, WorkflowCopy } from './model';

export const findWorkflowCopy = (workflowKey: string): WorkflowCopy | undefined => workflowCopies.get(workflowKey);

export const findBuiltinWorkflow = (workflowKey: string): BuiltinWorkflow | undefined => builtinWorkflows.get(workflowKey);

export function workflowKeyFromSlug(slug: string): string {
  for (const copy of workflowCopies.values()) {
    if (copy.slug === slug) return copy.workflow_key;
  }
  return slug;
}

export function workflowRoute(workflowKey: string): string {
  return `/workflows/${findWorkflowCopy(workflowKey)?.slug ?? workflowKey}`;
}
