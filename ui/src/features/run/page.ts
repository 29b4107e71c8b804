// Loaded on demand by the root's routes, so the page's code is fetched when it is first shown.
export { WorkflowRunPage as default } from './components/WorkflowRunPage';
