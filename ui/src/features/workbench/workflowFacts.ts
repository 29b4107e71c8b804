import { findBuiltinWorkflow, type WorkflowSummary } from '@/lib/catalog';

/** Every slot counts, also one that the form's current choices would hide. */
export function assetCountText(summary: WorkflowSummary): string {
  const slots = Object.keys(summary.asset_slots).length;
  return slots === 0 ? '无需素材' : `${slots} 份素材`;
}

export function setupText(summary: WorkflowSummary): string {
  if (findBuiltinWorkflow(summary.workflow_key)) return '快速开始';
  const fields = summary.param_schema.length;
  return fields > 1 ? `${fields} 项设置` : '快速开始';
}

/** The expected duration as the header and the cards show it, for example "约 2 分钟". */
export function workflowDurationText(summary: WorkflowSummary): string {
  const builtin = findBuiltinWorkflow(summary.workflow_key);
  if (builtin) return builtin.factDuration;
  return `约 ${Math.ceil(summary.timeout_sec / 60)} 分钟`;
}
