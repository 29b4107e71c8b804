import { useCallback } from 'react';
import type { WorkflowSummary } from '@/lib/catalog';
import { runAgainRouteOf } from '../recipes/runAgain';
import { useTaskRecipes } from './useTaskRecipes';

/** For the signed-in user, where "run again" leads for a task, or null when it offers none. */
export function useRunAgainRoutes(workflows: readonly WorkflowSummary[]): (taskId: string) => string | null {
  const recipeOf = useTaskRecipes();
  return useCallback((taskId: string) => runAgainRouteOf(recipeOf(taskId), workflows), [recipeOf, workflows]);
}
