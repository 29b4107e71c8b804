import { builtinDefinitions, type BuiltinDefinition } from './contents';
import { makeWorkflowSummary, type BuiltinWorkflow } from './model';
import { builtinResolvers } from './resolvers';

function toBuiltin(definition: BuiltinDefinition): BuiltinWorkflow {
  const resolveSubmit = builtinResolvers[definition.workflow_key];
  if (!resolveSubmit) throw new Error(`built-in workflow ${definition.workflow_key} has no submission mapping`);
  const {
    asset_slots,
    param_schema,
    entry_title,
    entry_subtitle,
    sort_order,
    task_type,
    result_kind,
    timeout_sec,
    ...builtin
  } = definition;
  return {
    ...builtin,
    toSummary: () =>
      makeWorkflowSummary({
        workflow_key: definition.workflow_key,
        display_name: entry_title,
        entry_title,
        entry_subtitle,
        // Never shown: the built-in's own summary line always wins over it.
        description: definition.summary,
        sort_order,
        task_type,
        result_kind,
        timeout_sec,
        complexity_label: definition.complexityLabel,
        asset_slots,
        param_schema,
        required_params: param_schema.filter((field) => field.required && !field.visible_when).map((field) => field.key),
      }),
    resolveSubmit,
  };
}

export const builtinWorkflows: ReadonlyMap<string, BuiltinWorkflow> = new Map(
  builtinDefinitions.map((definition) => [definition.workflow_key, toBuiltin(definition)]),
);
