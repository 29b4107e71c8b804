import { queryOptions, type QueryClient } from '@tanstack/react-query';
import { fetchArtifact, type ResultKind, type TaskRecord } from '@/lib/gateway';
import { previewKeys } from './keys';
import { objectUrlsOf } from './objectUrls';

/** What a result file turned into: text for a JSON result, otherwise an address media elements can load. */
export interface ArtifactPreview {
  kind: ResultKind | string;
  text: string | null;
  objectUrl: string | null;
}

const jsonMimeType = 'application/json';

type PreviewTask = Pick<TaskRecord, 'id' | 'result_asset'>;

/**
 * The preview of a task's result file, loaded only when the task has a file and the caller wants
 * it. Every load makes a new object URL; the registry frees the old one once nothing shows it.
 */
export function artifactPreviewQuery(task: PreviewTask | null | undefined, wanted = true) {
  const asset = task?.result_asset ?? null;
  return queryOptions({
    queryKey: previewKeys.task(task?.id),
    enabled: Boolean(task && asset) && wanted,
    queryFn: async ({ client, queryKey, signal }): Promise<ArtifactPreview> => {
      if (!task || !asset) throw new Error('no result file to preview');
      const { bytes } = await fetchArtifact(task.id);
      if (asset.mime_type === jsonMimeType) {
        return { kind: 'json', text: new TextDecoder().decode(bytes), objectUrl: null };
      }
      // A load cancelled while the file was on its way would make an address that no entry ever holds.
      signal.throwIfAborted();
      const hash = client.getQueryCache().find({ queryKey, exact: true })?.queryHash;
      if (hash === undefined) throw new Error('the preview entry is gone');
      const blob = new Blob([bytes as BlobPart], asset.mime_type ? { type: asset.mime_type } : {});
      return { kind: asset.kind, text: null, objectUrl: objectUrlsOf(client).create(hash, blob) };
    },
  });
}

/**
 * Loads a failed preview again. A reader that appears loads it by itself; this is for a reader
 * that stays, such as a lightbox still waiting on a result the user asks for once more.
 */
export function retryFailedPreview(client: QueryClient, taskId: string): void {
  const queryKey = previewKeys.task(taskId);
  if (client.getQueryState(queryKey)?.status !== 'error') return;
  void client.refetchQueries({ queryKey, exact: true });
}
