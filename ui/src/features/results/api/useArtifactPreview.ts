import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useLayoutEffect } from 'react';
import type { TaskRecord } from '@/lib/gateway';
import { artifactPreviewQuery, type ArtifactPreview } from './artifactPreview';
import { objectUrlsOf } from './objectUrls';

export interface PreviewReading {
  status: 'pending' | 'error' | 'success';
  preview: ArtifactPreview | null;
}

/**
 * Reads a task's preview and counts this component as a reader of its object URL for as long as
 * it shows it, so the address outlives a newer load until the component has moved on to it.
 */
export function useArtifactPreview(task: Pick<TaskRecord, 'id' | 'result_asset'> | null | undefined, wanted = true): PreviewReading {
  const client = useQueryClient();
  const registry = objectUrlsOf(client);
  const { data, status } = useQuery(artifactPreviewQuery(task, wanted));
  const preview = wanted && data ? data : null;
  // A freed address never reaches the page, even if a value still names it.
  const shown = preview?.objectUrl && !registry.isLive(preview.objectUrl) ? null : preview;
  const url = shown?.objectUrl ?? null;

  useLayoutEffect(() => {
    if (url === null) return;
    registry.acquire(url);
    return () => registry.release(url);
  }, [registry, url]);

  return { status, preview: shown };
}
