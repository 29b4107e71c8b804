import { dictionary, lookup, type Dictionary } from '@/lib/dictionary';
import {
  creditCostText,
  fieldStep,
  findBuiltinWorkflow,
  matchesVisibleWhen,
  type AssetSlot,
  type FormValues,
  type ParamField,
  type WorkflowSummary,
} from '@/lib/catalog';
import type { AssetRecord } from '@/lib/gateway';

export type WizardStep = 1 | 2 | 3;

export interface SlotEntry {
  key: string;
  slot: AssetSlot;
}

export function visibleSlots(summary: WorkflowSummary, values: FormValues): SlotEntry[] {
  return Object.entries(summary.asset_slots)
    .filter(([, slot]) => matchesVisibleWhen(values, slot.visible_when))
    .map(([key, slot]) => ({ key, slot }));
}

export function stepFields(summary: WorkflowSummary, values: FormValues, step: 1 | 2): ParamField[] {
  return summary.param_schema.filter((field) => fieldStep(field) === step && matchesVisibleWhen(values, field.visible_when));
}

/**
 * The price of the current choices: a built-in entry is priced by the gateway workflow its form
 * would submit to, and by its own range while the gateway does not list that workflow.
 */
export function currentPriceText(summary: WorkflowSummary, values: FormValues, gatewayWorkflows: readonly WorkflowSummary[]): string {
  const builtin = findBuiltinWorkflow(summary.workflow_key);
  if (!builtin) return creditCostText(summary, gatewayWorkflows);
  const { workflowKey } = builtin.resolveSubmit(values, dictionary());
  const chosen = gatewayWorkflows.find((candidate) => candidate.workflow_key === workflowKey);
  return creditCostText(chosen ?? summary, gatewayWorkflows);
}

/** The refusal for a path the slot does not take, or null when it takes it. */
export function acceptProblem(slot: AssetSlot, path: string): string | null {
  if (slot.accept.length === 0) return null;
  const lowered = path.toLowerCase();
  if (slot.accept.some((suffix) => lowered.endsWith(suffix.toLowerCase()))) return null;
  return `请上传 ${slot.accept.join(' / ')} 格式的文件。`;
}

export const fileNameOf = (path: string): string => path.split(/[/\\]/).pop() ?? path;

export interface StepInputs {
  values: FormValues;
  uploadedAssets: Dictionary<AssetRecord>;
  /** Slots with an upload in flight; such a slot counts as still missing its file. */
  uploading: ReadonlySet<string>;
}

function missingFieldProblem(fields: ParamField[], values: FormValues): string | null {
  const blank = fields.find((field) => field.required && (lookup(values, field.key) ?? '').trim() === '');
  return blank ? `请填写 ${blank.label}。` : null;
}

/** Why Next may not leave the step, or null when it may. */
export function nextStepProblem(summary: WorkflowSummary, step: WizardStep, inputs: StepInputs): string | null {
  if (step === 1) {
    const missing = visibleSlots(summary, inputs.values).find(
      ({ key, slot }) => slot.required && (!lookup(inputs.uploadedAssets, key) || inputs.uploading.has(key)),
    );
    if (missing) return `请先添加 ${missing.slot.label}。`;
    return missingFieldProblem(stepFields(summary, inputs.values, 1), inputs.values);
  }
  if (step === 2) return missingFieldProblem(stepFields(summary, inputs.values, 2), inputs.values);
  return null;
}
