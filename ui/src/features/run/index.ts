// The page itself comes through `page` on demand, so only its props, its replaceable operations
// and what other pages need to offer running a task again, or to tell how a task was made, are
// named here.
export type { WorkflowRunPageProps } from './components/WorkflowRunPage';
export type { RunApi } from './api/runApi';
export { useRunAgainRoutes } from './hooks/useRunAgainRoutes';
export { useTaskRecipes } from './hooks/useTaskRecipes';
export { recipeModeLabel } from './recipes/recipeMode';
export { canRunAgain, runAgainParam, runAgainRoute } from './recipes/runAgain';
export { recipeForTask, taskRecipesKey, type TaskRecipe } from './recipes/taskRecipes';
export { findRunWorkflow } from './wizard/resolveWorkflow';
