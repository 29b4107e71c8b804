import { complexityLevelLabels, resultKindLabels, taskTypeLabels } from './labels';
import { findBuiltinWorkflow, findWorkflowCopy } from './lookups';
import type { WorkflowSummary } from './model';

const label = (table: Readonly<Record<string, string>>, key: string): string =>
  (Object.hasOwn(table, key) ? table[key] : undefined) ?? key;

export function workflowEyebrow(summary: WorkflowSummary): string {
  const copy = findWorkflowCopy(summary.workflow_key);
  if (copy) return copy.eyebrow;
  return `${label(taskTypeLabels, summary.task_type)} / ${label(resultKindLabels, summary.result_kind)}`;
}

export const workflowSummaryText = (summary: WorkflowSummary): string =>
  findWorkflowCopy(summary.workflow_key)?.summary ?? summary.description;

export const workflowPromise = (summary: WorkflowSummary): string =>
  findWorkflowCopy(summary.workflow_key)?.promise ?? summary.entry_subtitle;

const baseLevels: Readonly<Record<string, number>> = {
  image_generation: 1,
  image_editing: 2,
  tts_generation: 2,
  audio_generation: 2,
  video_generation: 3,
  video_editing: 3,
  motion_transfer: 4,
  digital_human: 4,
};

/** The gateway's own price when it gives one, else a level from 1 to 5 guessed from the workflow's weight. */
export function estimateCreditCost(summary: WorkflowSummary): number {
  const given = summary.credit_cost;
  if (typeof given === 'number' && Number.isFinite(given) && given > 0) return given;

  const { task_type: type, timeout_sec: timeout, workflow_key: key } = summary;
  const slots = Object.keys(summary.asset_slots ?? {}).length;
  let level = (Object.hasOwn(baseLevels, type) ? baseLevels[type] : undefined) ?? 2;
  if (type === 'image_generation' && (slots >= 1 || timeout >= 1200)) level += 1;
  if (['image_editing', 'audio_generation', 'tts_generation'].includes(type) && timeout >= 2400) level += 1;
  if ((type === 'video_generation' || type === 'video_editing') && slots >= 2) level += 1;
  if ((type === 'motion_transfer' || type === 'digital_human') && timeout >= 3600) level += 1;
  if (key.includes('face_swap') || key.includes('lip_sync')) level += 1;
  return Math.min(5, Math.max(1, level));
}

export function underlyingCreditCosts(workflowKey: string, gatewayWorkflows: readonly WorkflowSummary[]): number[] {
  const builtin = findBuiltinWorkflow(workflowKey);
  if (!builtin) return [];
  return builtin.underlyingWorkflowKeys.flatMap((key) => {
    const found = gatewayWorkflows.find((summary) => summary.workflow_key === key);
    return found ? [estimateCreditCost(found)] : [];
  });
}

export function creditCostText(summary: WorkflowSummary, gatewayWorkflows: readonly WorkflowSummary[]): string {
  const costs = underlyingCreditCosts(summary.workflow_key, gatewayWorkflows);
  if (costs.length === 0) return `${estimateCreditCost(summary)} 积分`;
  const low = Math.min(...costs);
  const high = Math.max(...costs);
  return low === high ? `${low} 积分` : `${low}-${high} 积分`;
}

export function lowestCreditCost(summary: WorkflowSummary, gatewayWorkflows: readonly WorkflowSummary[]): number {
  const costs = underlyingCreditCosts(summary.workflow_key, gatewayWorkflows);
  return costs.length === 0 ? estimateCreditCost(summary) : Math.min(...costs);
}

export function workflowComplexityText(summary: WorkflowSummary, gatewayWorkflows: readonly WorkflowSummary[]): string {
  const builtin = findBuiltinWorkflow(summary.workflow_key);
  if (builtin) return builtin.complexityLabel;
  const own = typeof summary.complexity_label === 'string' ? summary.complexity_label.trim() : '';
  if (own) return own;
  return complexityLevelLabels[lowestCreditCost(summary, gatewayWorkflows)] ?? '标准';
}
