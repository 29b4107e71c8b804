import { dictionary, type Dictionary } from '@/lib/dictionary';
import type { Identifier, TaskCreateRequest } from '@/lib/gateway';
import { findBuiltinWorkflow } from './lookups';
import { isAssetId, type FormValues, type UploadedAssets, type WorkflowSummary } from './model';

// A slot that was never filled is left out rather than sent with an empty identifier; 0 is an
// identifier like any other.
const presentBindings = (bindings: Dictionary<Identifier | undefined>): Dictionary<Identifier> =>
  dictionary(Object.entries(bindings).filter((entry): entry is [string, Identifier] => isAssetId(entry[1])));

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
    params: dictionary(Object.entries(values)),
    asset_bindings: presentBindings(assets),
  };
}
