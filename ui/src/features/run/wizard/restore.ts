// A wizard opened to start a recorded task again. The recipe was written for the entry as it was
// then: values of fields that are gone, or options that are no longer offered, fall back to the
// defaults, and the wizard opens on the first step whose checks the restored inputs fail, or on
// the confirmation step when they pass.

import { dictionary, lookup } from '@/lib/dictionary';
import { fieldOffers, type FormValues, type ParamField, type WorkflowSummary } from '@/lib/catalog';
import type { TaskRecipe } from '../recipes/taskRecipes';
import { nextStepProblem } from './rules';
import { initialWizardState, type WizardState } from './state';

function restoredValue(field: ParamField, recorded: string | undefined): string | undefined {
  return recorded !== undefined && fieldOffers(field, recorded) ? recorded : undefined;
}

export function restoredWizardState(summary: WorkflowSummary, recipe: TaskRecipe): WizardState {
  const start = initialWizardState(summary);
  const values: FormValues = dictionary(
    summary.param_schema.map(
      (field) => [field.key, restoredValue(field, lookup(recipe.values, field.key)) ?? lookup(start.values, field.key) ?? ''] as const,
    ),
  );
  const assets = Object.entries(recipe.assets).filter(([slot]) => lookup(summary.asset_slots, slot) !== undefined);
  const restored: WizardState = {
    ...start,
    values,
    uploadedAssets: dictionary(assets.map(([slot, asset]) => [slot, { id: asset.id, file_name: asset.file_name }] as const)),
    chosenPaths: dictionary(assets.map(([slot, asset]) => [slot, asset.file_name] as const)),
  };
  const inputs = { values, uploadedAssets: restored.uploadedAssets, uploading: new Set<string>() };
  for (const step of [1, 2] as const) {
    const problem = nextStepProblem(summary, step, inputs);
    if (problem !== null) return { ...restored, step, message: problem };
  }
  return { ...restored, step: 3 };
}
