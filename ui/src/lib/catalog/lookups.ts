import { builtinWorkflows } from './builtins';
import { workflowCopies } from './copies';
import type { BuiltinWorkflow, WorkflowCopy } from './model';

export const findWorkflowCopy = (workflowKey: string): WorkflowCopy | undefined => workflowCopies.get(workflowKey);

export const findBuiltinWorkflow = (workflowKey: string): BuiltinWorkflow | undefined => builtinWorkflows.get(workflowKey);

export function workflowKeyFromSlug(slug: string): string {
  for (const copy of workflowCopies.values()) {
    if (copy.slug === slug) return copy.workflow_key;
  }
  return slug;
}

const runRoutePrefix = '/workflows/';

/** One encoded path segment, so a key with "/", "?", "#" or "%" still names its own page. */
export function workflowRoute(workflowKey: string): string {
  return runRoutePrefix + encodeURIComponent(findWorkflowCopy(workflowKey)?.slug ?? workflowKey);
}

/**
 * The slug of a run page's path as `workflowRoute` wrote it, or null for another path. Read from
 * the path itself: the router's own parameter turns a "%2F" that belongs to a key into "/".
 */
export function workflowSlugOfPath(pathname: string): string | null {
  if (!pathname.startsWith(runRoutePrefix)) return null;
  const [segment = ''] = pathname.slice(runRoutePrefix.length).split('/');
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}
