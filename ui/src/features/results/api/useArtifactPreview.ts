import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useLayoutEffect, useState } from 'react';
import type { TaskRecord } from '@/lib/gateway';
import { artifactPreviewQuery, type ArtifactPreview } from './artifactPreview';
import { objectUrlsOf } from './objectUrls';

export interface PreviewReading {
  status: 'pending' | 'error' | 'success';
  preview: ArtifactPreview | null;
}

/**
 * Which preview a reader shows when a newer load arrives: the newest, or the first it showed, for
 * a reader in front of the user, where swapping the file would restart a video or redraw a picture.
 */
export type PreviewKeeping = 'latest' | 'first';

/**
 * Reads a task's preview and counts this component as a reader of its object URL for as long as
 * it shows it, so the address outlives a newer load until the component has moved on to it (or,
 * keeping the first, until the component goes).
 */
export function useArtifactPreview(
  task: Pick<TaskRecord, 'id' | 'result_asset'> | null | undefined,
  wanted = true,
  keeping: PreviewKeeping = 'latest',
): PreviewReading {
  const client = useQueryClient();
  const registry = objectUrlsOf(client);
  const { data, status } = useQuery(artifactPreviewQuery(task, wanted));
  const preview = wanted && data ? data : null;
  // A freed address never reaches the page, even if a value still names it.
  const latest = preview?.objectUrl && !registry.isLive(preview.objectUrl) ? null : preview;

  const [first, setFirst] = useState<{ taskId: string; preview: ArtifactPreview } | null>(null);
  const taskId = task?.id;
  const keepsFirst = keeping === 'first' && wanted && taskId !== undefined;
  if (keepsFirst && latest?.objectUrl && first?.taskId !== taskId) setFirst({ taskId, preview: latest });
  const shown = keepsFirst && first?.taskId === taskId ? first.preview : latest;
  const url = shown?.objectUrl ?? null;

  useLayoutEffect(() => {
    if (url === null) return;
    registry.acquire(url);
    return () => registry.release(url);
  }, [registry, url]);

  return { status, preview: shown };
}
