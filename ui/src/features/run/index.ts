// The page itself comes through `page` on demand, so only its props and its replaceable
// operations are named here.
export type { WorkflowRunPageProps } from './components/WorkflowRunPage';
export type { RunApi } from './api/runApi';
