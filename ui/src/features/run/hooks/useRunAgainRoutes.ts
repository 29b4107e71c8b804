import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import type { WorkflowSummary } from '@/lib/catalog';
import { signedInUserId } from '@/features/session';
import { runAgainRouteOf } from '../recipes/runAgain';
import { readTaskRecipes } from '../recipes/taskRecipes';

/**
 * For the signed-in user, where "run again" leads for a task, or null when it offers none. The
 * recipes are read once per mount: only the run page adds to them, and it is never shown at the
 * same time as a page that offers running again.
 */
export function useRunAgainRoutes(workflows: readonly WorkflowSummary[]): (taskId: string) => string | null {
  const userId = signedInUserId(useQueryClient());
  const recipes = useMemo(
    () => new Map(userId === null ? [] : readTaskRecipes(userId).map((recipe) => [recipe.taskId, recipe] as const)),
    [userId],
  );
  return useCallback((taskId: string) => runAgainRouteOf(recipes.get(taskId) ?? null, workflows), [recipes, workflows]);
}
