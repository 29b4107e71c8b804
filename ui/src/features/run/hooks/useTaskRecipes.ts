import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import { signedInUserId } from '@/features/session';
import { readTaskRecipes, type TaskRecipe } from '../recipes/taskRecipes';

/**
 * The signed-in user's recipe of a task, or null for a task this client did not start. The
 * recipes are read once per mount: only the run page adds to them, and it is never shown at the
 * same time as a page that reads them.
 */
export function useTaskRecipes(): (taskId: string) => TaskRecipe | null {
  const userId = signedInUserId(useQueryClient());
  const recipes = useMemo(
    () => new Map(userId === null ? [] : readTaskRecipes(userId).map((recipe) => [recipe.taskId, recipe] as const)),
    [userId],
  );
  return useCallback((taskId: string) => recipes.get(taskId) ?? null, [recipes]);
}
