import { useCallback } from 'react';
import { findRunWorkflow, recipeModeLabel, useTaskRecipes } from '@/features/run';
import type { TaskRecord, WorkflowSummary } from '@/lib/gateway';
import { taskDetailRows, type DetailRow } from '../taskDetails';

/** How each task was made, from the signed-in user's recipes and the workflows as listed now. */
export function useTaskDetails(workflows: readonly WorkflowSummary[]): (task: TaskRecord, summary: WorkflowSummary | undefined) => DetailRow[] {
  const recipeOf = useTaskRecipes();
  return useCallback(
    (task: TaskRecord, summary: WorkflowSummary | undefined) => {
      const recipe = recipeOf(task.id);
      return taskDetailRows({
        task,
        summary,
        recipe,
        entry: recipe === null ? null : findRunWorkflow(recipe.entryKey, workflows),
        mode: recipe === null ? null : recipeModeLabel(recipe),
      });
    },
    [recipeOf, workflows],
  );
}
