export type FormValues = Record<string, string>;

/** Slot key to the `id` of the asset its upload returned; a slot without an upload has no entry. */
export type UploadedAssets = Record<string, string>;

/** Field key to the values under which the field or slot is shown. */
export type VisibleWhen = Record<string, readonly string[]>;

export interface SelectOption {
  label: string;
  value: string;
}

export interface ParamField {
  key: string;
  label: string;
  control: string;
  required: boolean;
  placeholder: string;
  default?: string;
  options?: readonly SelectOption[];
  step?: number;
  visible_when?: VisibleWhen;
}

export interface AssetSlot {
  kind: string;
  required: boolean;
  label: string;
  help_text: string;
  accept: readonly string[];
  visible_when?: VisibleWhen;
}

export interface WorkflowSummary {
  workflow_key: string;
  display_name: string;
  entry_title: string;
  entry_subtitle: string;
  description: string;
  sort_order: number;
  task_type: string;
  result_kind: string;
  timeout_sec: number;
  complexity_label?: string | null;
  asset_slots: Record<string, AssetSlot>;
  param_schema: ParamField[];
  required_params: string[];
  credit_cost?: number | null;
  client_visible?: boolean | null;
}

export interface SubmitPlan {
  workflowKey: string;
  params: Record<string, string>;
  assetBindings?: Record<string, string>;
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
    asset_slots: input.asset_slots ?? {},
    param_schema: input.param_schema ?? [],
    required_params: input.required_params ?? [],
    credit_cost: 0,
    client_visible: true,
  };
}
