export { WorkflowRunPage, type WorkflowRunPageProps } from './components/WorkflowRunPage';
