import { builtinWorkflows } from '@/lib/catalog';
import type { BuiltinWorkflow, WorkflowSummary } from '@/lib/catalog';

/** A gateway summary with neutral values; each case sets only what it is about. */
export function gatewaySummary(overrides: Partial<WorkflowSummary> & { workflow_key: string }): WorkflowSummary {
  return {
    display_name: overrides.workflow_key,
    entry_title: overrides.workflow_key,
    entry_subtitle: '',
    description: '',
    sort_order: 100,
    task_type: 'image_generation',
    result_kind: 'image',
    timeout_sec: 300,
    asset_slots: {},
    param_schema: [],
    required_params: [],
    ...overrides,
  };
}

export const imageSlot = { kind: 'image', required: true, label: '图', help_text: '', accept: [] };

export function builtinEntry(key: string): BuiltinWorkflow {
  const builtin = builtinWorkflows.get(key);
  if (!builtin) throw new Error(`no built-in workflow ${key}`);
  return builtin;
}
