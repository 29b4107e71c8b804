import { dictionary, type Dictionary } from '@/lib/dictionary';

/** Field key to the values under which the field or slot is shown. */
export type VisibleWhen = Dictionary<readonly string[]>;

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

/** How the gateway (and the built-in catalogue) describes a workflow. */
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
  asset_slots: Dictionary<AssetSlot>;
  param_schema: ParamField[];
  required_params: string[];
  credit_cost?: number | null;
  client_visible?: boolean | null;
}

// The gateway's list is read defensively: pages index into slots and fields without checks, so
// every member they touch gets a value of the right type, while the optional members whose mere
// absence means something (price, visibility, complexity) pass through untouched.

type Raw = Record<string, unknown>;

const isRecord = (value: unknown): value is Raw => typeof value === 'object' && value !== null && !Array.isArray(value);
const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');
const numberOf = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const formValueOf = (value: unknown): string =>
  typeof value === 'string' ? value : typeof value === 'number' || typeof value === 'boolean' ? String(value) : '';
const textList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((item) => typeof item === 'string') : []);

function visibleWhenOf(value: unknown): VisibleWhen | undefined {
  if (!isRecord(value)) return undefined;
  return dictionary(Object.entries(value).map(([key, allowed]) => [key, (Array.isArray(allowed) ? allowed : [allowed]).map(formValueOf)] as const));
}

function optionOf(value: unknown): SelectOption | null {
  if (!isRecord(value)) return null;
  const optionValue = formValueOf(value.value);
  return { label: textOf(value.label) || optionValue, value: optionValue };
}

function fieldOf(value: unknown): ParamField | null {
  if (!isRecord(value) || typeof value.key !== 'string' || value.key === '') return null;
  const field: ParamField = {
    key: value.key,
    label: textOf(value.label) || value.key,
    control: textOf(value.control) || 'input',
    required: value.required === true,
    placeholder: textOf(value.placeholder),
    default: formValueOf(value.default),
  };
  if (Array.isArray(value.options)) field.options = value.options.map(optionOf).filter((option) => option !== null);
  if (typeof value.step === 'number') field.step = value.step;
  const rule = visibleWhenOf(value.visible_when);
  if (rule) field.visible_when = rule;
  return field;
}

function slotOf(key: string, value: unknown): AssetSlot | null {
  if (!isRecord(value)) return null;
  const slot: AssetSlot = {
    kind: textOf(value.kind),
    required: value.required === true,
    label: textOf(value.label) || key,
    help_text: textOf(value.help_text),
    accept: textList(value.accept),
  };
  const rule = visibleWhenOf(value.visible_when);
  if (rule) slot.visible_when = rule;
  return slot;
}

export function readWorkflowSummary(value: unknown): WorkflowSummary | null {
  if (!isRecord(value) || typeof value.workflow_key !== 'string' || value.workflow_key === '') return null;
  const slots = dictionary<AssetSlot>();
  if (isRecord(value.asset_slots)) {
    for (const [key, raw] of Object.entries(value.asset_slots)) {
      const slot = slotOf(key, raw);
      if (slot) slots[key] = slot;
    }
  }
  const summary: WorkflowSummary = {
    workflow_key: value.workflow_key,
    display_name: textOf(value.display_name),
    entry_title: textOf(value.entry_title),
    entry_subtitle: textOf(value.entry_subtitle),
    description: textOf(value.description),
    sort_order: numberOf(value.sort_order),
    task_type: textOf(value.task_type),
    result_kind: textOf(value.result_kind),
    timeout_sec: numberOf(value.timeout_sec),
    asset_slots: slots,
    param_schema: Array.isArray(value.param_schema) ? value.param_schema.map(fieldOf).filter((field) => field !== null) : [],
    required_params: textList(value.required_params),
  };
  if ('complexity_label' in value) summary.complexity_label = typeof value.complexity_label === 'string' ? value.complexity_label : null;
  if ('credit_cost' in value) summary.credit_cost = typeof value.credit_cost === 'number' ? value.credit_cost : null;
  if ('client_visible' in value) summary.client_visible = typeof value.client_visible === 'boolean' ? value.client_visible : null;
  return summary;
}

export function readWorkflowSummaries(value: unknown): WorkflowSummary[] {
  return Array.isArray(value) ? value.map(readWorkflowSummary).filter((summary) => summary !== null) : [];
}
