// How each task this client started was made, so that it can be started again: the entry it was
// started from, the form values and the uploaded assets, which the gateway keeps by id. Kept in
// local storage per user, newest first. What comes back from storage is read as outside data.

import type { FormValues } from '@/lib/catalog';
import { dictionary, type Dictionary } from '@/lib/dictionary';
import type { AssetRecord, Identifier } from '@/lib/gateway';

export const taskRecipesKey = 'orvellum:task-recipes';

/** Recipes kept per user; starting a newer task forgets the oldest. */
export const recipeLimit = 500;

/**
 * The characters all users' recipes may take together. Local storage is small and shared with
 * the viewed-results list, which must keep room to grow; the oldest recipes give way first.
 */
export const recipeStoreBudget = 1_000_000;

export interface TaskRecipe {
  taskId: string;
  /** The run page's workflow: a built-in entry or a gateway workflow. */
  entryKey: string;
  /** The gateway workflow the task went to, which the entry's mode chose. */
  workflowKey: string;
  values: FormValues;
  /** Slot key to the asset bound there, hidden slots included, as the start sent them. */
  assets: Dictionary<AssetRecord>;
  /** Milliseconds since the epoch; orders recipes across users when room runs out. */
  savedAt: number;
  /** The price the wizard showed when the task was started; recipes kept before it have none. */
  price?: string;
}

interface StoredRecipe {
  task_id: string;
  entry_key: string;
  workflow_key: string;
  values: Record<string, string>;
  assets: Record<string, { id: Identifier; file_name: string }>;
  saved_at: number;
  price?: string;
}

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const isText = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

const isIdentifier = (value: unknown): value is Identifier =>
  (typeof value === 'string' && value !== '') || (typeof value === 'number' && Number.isFinite(value));

// Entries of the wrong shape are dropped one by one; the rest of the recipe stays usable.
function valuesOf(raw: unknown): FormValues {
  if (!isRecord(raw)) return dictionary();
  return dictionary(Object.entries(raw).filter((entry): entry is [string, string] => typeof entry[1] === 'string'));
}

function assetsOf(raw: unknown): Dictionary<AssetRecord> {
  if (!isRecord(raw)) return dictionary();
  return dictionary(
    Object.entries(raw).flatMap(([slot, asset]) =>
      isRecord(asset) && isIdentifier(asset.id) && typeof asset.file_name === 'string'
        ? [[slot, { id: asset.id, file_name: asset.file_name }] as const]
        : [],
    ),
  );
}

function recipeOf(raw: unknown): TaskRecipe | null {
  if (!isRecord(raw) || !isText(raw.task_id) || !isText(raw.entry_key) || typeof raw.workflow_key !== 'string') return null;
  return {
    taskId: raw.task_id,
    entryKey: raw.entry_key,
    workflowKey: raw.workflow_key,
    values: valuesOf(raw.values),
    assets: assetsOf(raw.assets),
    savedAt: typeof raw.saved_at === 'number' && Number.isFinite(raw.saved_at) ? raw.saved_at : 0,
    ...(typeof raw.price === 'string' ? { price: raw.price } : {}),
  };
}

/** Each user's recipes, newest first, each task once. */
function readStore(): Map<string, TaskRecipe[]> {
  const store = new Map<string, TaskRecipe[]>();
  let parsed: unknown;
  try {
    const text = storage()?.getItem(taskRecipesKey);
    if (!text) return store;
    parsed = JSON.parse(text);
  } catch {
    return store;
  }
  if (!isRecord(parsed)) return store;
  for (const [userId, list] of Object.entries(parsed)) {
    if (!Array.isArray(list)) continue;
    const seen = new Set<string>();
    const recipes: TaskRecipe[] = [];
    for (const raw of list) {
      const recipe = recipeOf(raw);
      if (!recipe || seen.has(recipe.taskId)) continue;
      seen.add(recipe.taskId);
      recipes.push(recipe);
    }
    if (recipes.length > 0) store.set(userId, recipes.slice(0, recipeLimit));
  }
  return store;
}

const storedForm = (recipe: TaskRecipe): StoredRecipe => ({
  task_id: recipe.taskId,
  entry_key: recipe.entryKey,
  workflow_key: recipe.workflowKey,
  values: recipe.values,
  assets: dictionary(Object.entries(recipe.assets).map(([slot, { id, file_name }]) => [slot, { id, file_name }] as const)),
  saved_at: recipe.savedAt,
  ...(recipe.price !== undefined ? { price: recipe.price } : {}),
});

/** Removes the oldest recipe over all users and gives it, or null when none is left. */
function dropOldest(store: Map<string, TaskRecipe[]>): TaskRecipe | null {
  let oldestUser: string | null = null;
  let oldest: TaskRecipe | null = null;
  for (const [userId, recipes] of store) {
    const last = recipes[recipes.length - 1];
    if (last && (oldest === null || last.savedAt < oldest.savedAt)) {
      oldestUser = userId;
      oldest = last;
    }
  }
  if (oldestUser === null) return null;
  const recipes = store.get(oldestUser) ?? [];
  if (recipes.length <= 1) store.delete(oldestUser);
  else store.set(oldestUser, recipes.slice(0, -1));
  return oldest;
}

const recipeCount = (store: Map<string, TaskRecipe[]>) => [...store.values()].reduce((sum, recipes) => sum + recipes.length, 0);

const serialise = (store: Map<string, TaskRecipe[]>): string =>
  JSON.stringify(dictionary([...store].map(([userId, recipes]) => [userId, recipes.map(storedForm)] as const)));

/** Drops the oldest recipes until the text would fit the budget, keeping at least the newest. */
function fitBudget(store: Map<string, TaskRecipe[]>): void {
  const sizes = new Map<TaskRecipe, number>();
  // Each recipe's own text and its comma, each user's quoted key with its brackets.
  let total = 2;
  for (const [userId, recipes] of store) {
    total += JSON.stringify(userId).length + 4;
    for (const recipe of recipes) {
      const size = JSON.stringify(storedForm(recipe)).length + 1;
      sizes.set(recipe, size);
      total += size;
    }
  }
  while (total > recipeStoreBudget && recipeCount(store) > 1) {
    const dropped = dropOldest(store);
    if (dropped === null) return;
    total -= sizes.get(dropped) ?? 0;
  }
}

/**
 * Writes the store within its budget. Storage that is full all the same (other keys took the
 * room) gets half the recipes at each attempt, down to the newest alone; a recipe that cannot be
 * kept only means its task offers no run again.
 */
function writeStore(store: Map<string, TaskRecipe[]>): void {
  const target = storage();
  if (!target) return;
  fitBudget(store);
  for (;;) {
    try {
      target.setItem(taskRecipesKey, serialise(store));
      return;
    } catch {
      const count = recipeCount(store);
      if (count <= 1) return;
      for (let dropped = 0; dropped < Math.ceil(count / 2); dropped += 1) dropOldest(store);
    }
  }
}

const userKey = (userId: Identifier): string | null => (isIdentifier(userId) && String(userId).trim() !== '' ? String(userId) : null);

/** The user's recipes, newest first. */
export function readTaskRecipes(userId: Identifier): TaskRecipe[] {
  const key = userKey(userId);
  return key === null ? [] : (readStore().get(key) ?? []);
}

export function recipeForTask(userId: Identifier, taskId: string): TaskRecipe | null {
  return readTaskRecipes(userId).find((recipe) => recipe.taskId === taskId) ?? null;
}

/** Keeps the recipe as the user's newest, replacing an older one of the same task. */
export function saveTaskRecipe(userId: Identifier, recipe: TaskRecipe): void {
  const key = userKey(userId);
  if (key === null || !isText(recipe.taskId)) return;
  const store = readStore();
  const kept = (store.get(key) ?? []).filter((existing) => existing.taskId !== recipe.taskId);
  store.set(key, [recipe, ...kept].slice(0, recipeLimit));
  writeStore(store);
}
