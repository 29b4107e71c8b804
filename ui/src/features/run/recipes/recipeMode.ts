import { findBuiltinWorkflow, type BuiltinWorkflow, type FormValues, type ParamField, type UploadedAssets } from '@/lib/catalog';
import { dictionary, lookup } from '@/lib/dictionary';
import type { TaskRecipe } from './taskRecipes';

const workflowWith = (builtin: BuiltinWorkflow, values: FormValues, assets: UploadedAssets, field: ParamField, value: string): string =>
  builtin.resolveSubmit(dictionary([...Object.entries(values), [field.key, value] as const]), assets).workflowKey;

/**
 * The label of the mode a recipe of a built-in entry was started in, as the run page offers it.
 * An entry's modes are the options of the drop-down that sends the task to different gateway
 * workflows; entries without such a choice (one option only, or none at all) and gateway
 * workflows have none. The workflow the task went to decides, since that is what ran; the
 * recorded value only picks between options that lead to the same workflow, or stands alone when
 * the workflow is no longer one the entry chooses.
 */
export function recipeModeLabel(recipe: Pick<TaskRecipe, 'entryKey' | 'workflowKey' | 'values' | 'assets'>): string | null {
  const builtin = findBuiltinWorkflow(recipe.entryKey);
  if (!builtin) return null;
  const assets = dictionary(Object.entries(recipe.assets).map(([slot, asset]) => [slot, asset.id] as const));
  for (const field of builtin.toSummary().param_schema) {
    const options = field.control === 'select' ? (field.options ?? []) : [];
    const targets = options.map((option) => workflowWith(builtin, recipe.values, assets, field, option.value));
    if (new Set(targets).size < 2) continue;
    const recorded = lookup(recipe.values, field.key);
    const ran = options.filter((_option, at) => targets[at] === recipe.workflowKey);
    const chosen = ran.find((option) => option.value === recorded) ?? ran[0] ?? options.find((option) => option.value === recorded);
    return chosen?.label ?? null;
  }
  return null;
}
