// The page itself comes through `page` on demand, so only its props, its replaceable operations
// and what other pages need to offer running a task again are named here.
export type { WorkflowRunPageProps } from './components/WorkflowRunPage';
export type { RunApi } from './api/runApi';
export { useRunAgainRoutes } from './hooks/useRunAgainRoutes';
export { canRunAgain, runAgainParam, runAgainRoute } from './recipes/runAgain';
export { recipeForTask, taskRecipesKey, type TaskRecipe } from './recipes/taskRecipes';
