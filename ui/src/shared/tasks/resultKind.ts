import { resultKindLabels } from '@/lib/catalog';
import { lookup } from '@/lib/dictionary';
import type { ResultKind, TaskRecord, WorkflowSummary } from '@/lib/gateway';

const declaredKinds: ReadonlySet<string> = new Set(['image', 'video', 'audio', 'json']);
const mediaKinds: ReadonlySet<string> = new Set(['image', 'video', 'audio']);

/** Only images, videos and audio get a visual or audible preview. */
export const isMediaKind = (kind: string | null | undefined): boolean => kind !== null && kind !== undefined && mediaKinds.has(kind);

/**
 * The file's own kind wins over the workflow's declared kind, except that a file reported as
 * "binary" (and a task without a file yet) takes the workflow's kind when it declares one.
 */
export function resolveResultKind(
  task: Pick<TaskRecord, 'result_asset'> | null | undefined,
  summary: Pick<WorkflowSummary, 'result_kind'> | null | undefined,
): ResultKind | string {
  const asset = task?.result_asset;
  const ownKind = typeof asset?.kind === 'string' ? asset.kind : '';
  if (ownKind !== '' && ownKind !== 'binary') return ownKind;
  const declared = summary?.result_kind;
  if (declared !== undefined && declaredKinds.has(declared)) return declared;
  if (asset) return ownKind;
  return 'binary';
}

/** Unknown kinds read as their own text; no kind at all means nothing has been made yet. */
export function resultKindLabel(kind: string | null | undefined): string {
  if (kind === null || kind === undefined || kind === '') return '待生成';
  return lookup(resultKindLabels, kind) ?? kind;
}
