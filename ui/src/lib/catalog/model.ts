import { dictionary, type Dictionary } from '@/lib/dictionary';
import type { Identifier, WorkflowSummary } from '@/lib/gateway';

export type { AssetSlot, ParamField, SelectOption, VisibleWhen, WorkflowSummary } from '@/lib/gateway';

/** Field key to value; every value is a string, numbers included. */
export type FormValues = Dictionary<string>;

/** Slot key to the `id` of the asset its upload returned; a slot without an upload has no entry. */
export type UploadedAssets = Dictionary<Identifier>;

/** Whether an uploaded-assets entry names an asset; 0 is an identifier like any other. */
export const isAssetId = (id: Identifier | null | undefined): id is Identifier => id !== undefined && id !== null && id !== '';

export interface SubmitPlan {
  workflowKey: string;
  params: Dictionary<string>;
  assetBindings?: Dictionary<Identifier>;
}

export interface WorkflowCopy {
  workflow_key: string;
  slug: string;
  eyebrow: string;
  promise: string;
  summary: string;
}

export interface BuiltinWorkflow extends WorkflowCopy {
  factDuration: string;
  complexityLabel: string;
  underlyingWorkflowKeys: readonly string[];
  toSummary: () => WorkflowSummary;
  resolveSubmit: (values: FormValues, assets: UploadedAssets) => SubmitPlan;
}

export type SummaryInput = Pick<
  WorkflowSummary,
  | 'workflow_key'
  | 'display_name'
  | 'entry_title'
  | 'entry_subtitle'
  | 'description'
  | 'sort_order'
  | 'task_type'
  | 'result_kind'
  | 'timeout_sec'
  | 'complexity_label'
> &
  Partial<Pick<WorkflowSummary, 'asset_slots' | 'param_schema' | 'required_params'>>;

export function makeWorkflowSummary(input: SummaryInput): WorkflowSummary {
  return {
    workflow_key: input.workflow_key,
    display_name: input.display_name,
    entry_title: input.entry_title,
    entry_subtitle: input.entry_subtitle,
    description: input.description,
    sort_order: input.sort_order,
    task_type: input.task_type,
    result_kind: input.result_kind,
    timeout_sec: input.timeout_sec,
    complexity_label: input.complexity_label,
    asset_slots: input.asset_slots ?? dictionary(),
    param_schema: input.param_schema ?? [],
    required_params: input.required_params ?? [],
    credit_cost: 0,
    client_visible: true,
  };
}
