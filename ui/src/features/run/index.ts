export { WorkflowRunPage, type WorkflowRunPageProps } from './components/WorkflowRunPage';
export type { RunApi } from './api/runApi';
