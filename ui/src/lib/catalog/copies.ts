import { builtinWorkflows } from './builtins';
import { underlyingCopies } from './contents';
import type { WorkflowCopy } from './model';

export const workflowCopies: ReadonlyMap<string, WorkflowCopy> = new Map([
  ...underlyingCopies.map((copy) => [copy.workflow_key, copy] as const),
  ...[...builtinWorkflows.values()].map(
    ({ workflow_key, slug, eyebrow, promise, summary }) => [workflow_key, { workflow_key, slug, eyebrow, promise, summary }] as const,
  ),
]);

export const underlyingKeySet: ReadonlySet<string> = new Set(
  [...builtinWorkflows.values()].flatMap((builtin) => builtin.underlyingWorkflowKeys),
);
