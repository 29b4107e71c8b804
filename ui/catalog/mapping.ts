import { findBuiltinWorkflow } from './lookups';
import type { FormValues, UploadedAssets, WorkflowSummary } from './model';

export interface TaskCreateRequest {
  workflow_key: string;
  params: Record<string, string>;
  asset_bindings: Record<string, string>;
}

// A slot that was never filled is left out rather than sent with an empty identifier.
function presentBindings(bindings: Record<string, string | undefined>): Record<string, string> {
  const present: Record<string, string> = {};
  for (const [name, id] of Object.entries(bindings)) if (id) present[name] = id;
  return present;
}

export function buildTaskRequest(summary: WorkflowSummary, values: FormValues, assets: UploadedAssets): TaskCreateRequest {
  const builtin = findBuiltinWorkflow(summary.workflow_key);
  if (builtin) {
    const plan = builtin.resolveSubmit(values, assets);
    return {
      workflow_key: plan.workflowKey,
      params: plan.params,
      asset_bindings: presentBindings(plan.assetBindings ?? assets),
    };
  }
  return {
    workflow_key: summary.workflow_key,
    params: { ...values },
    asset_bindings: presentBindings(assets),
  };
}
