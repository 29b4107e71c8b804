import { workflowRoute, type WorkflowSummary } from '@/lib/catalog';
import type { Identifier } from '@/lib/gateway';
import { findRunWorkflow } from '../wizard/resolveWorkflow';
import { recipeForTask, type TaskRecipe } from './taskRecipes';

/** The run page's query parameter naming the task whose recipe it opens with. */
export const runAgainParam = 'again';

/**
 * The run page that starts the recipe again, or null when its entry no longer exists: neither
 * the gateway nor the built-in catalogue knows it any more.
 */
export function runAgainRouteOf(recipe: TaskRecipe | null, workflows: readonly WorkflowSummary[]): string | null {
  if (recipe === null || findRunWorkflow(recipe.entryKey, workflows) === null) return null;
  return `${workflowRoute(recipe.entryKey)}?${new URLSearchParams([[runAgainParam, recipe.taskId]]).toString()}`;
}

/** Where "run again" leads for the user's task, or null when the task offers no run again. */
export const runAgainRoute = (userId: Identifier, taskId: string, workflows: readonly WorkflowSummary[]): string | null =>
  runAgainRouteOf(recipeForTask(userId, taskId), workflows);

export const canRunAgain = (userId: Identifier, taskId: string, workflows: readonly WorkflowSummary[]): boolean =>
  runAgainRoute(userId, taskId, workflows) !== null;
