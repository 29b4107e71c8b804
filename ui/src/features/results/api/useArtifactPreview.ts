import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffectEvent, useLayoutEffect, useState, type RefObject } from 'react';
import type { TaskRecord } from '@/lib/gateway';
import { artifactPreviewQuery, type ArtifactPreview } from './artifactPreview';
import { isNearScreen } from '../nearScreen';
import { objectUrlsOf, type PreviewViewer } from './objectUrls';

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
 * Where a reader shows the preview, for one that may lie far off screen: the preview budget may
 * ask it to let go (`onLetGo`) while `element` is far from the screen.
 */
export interface PreviewPlace {
  element: RefObject<Element | null>;
  onLetGo: () => void;
}

const elementNearScreen = (element: Element | null): boolean => !element || isNearScreen(element.getBoundingClientRect());

/**
 * Reads a task's preview and counts this component as a reader of its object URL for as long as
 * it shows it, so the address outlives a newer load until the component has moved on to it (or,
 * keeping the first, until the component goes).
 */
export function useArtifactPreview(
  task: Pick<TaskRecord, 'id' | 'result_asset'> | null | undefined,
  wanted = true,
  keeping: PreviewKeeping = 'latest',
  place?: PreviewPlace,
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

  const element = place?.element;
  const placed = place !== undefined;
  const letGo = useEffectEvent(() => place?.onLetGo());
  useLayoutEffect(() => {
    if (url === null) return;
    const viewer: PreviewViewer | undefined = placed ? { isNear: () => elementNearScreen(element?.current ?? null), letGo: () => letGo() } : undefined;
    registry.acquire(url, viewer);
    return () => registry.release(url, viewer);
  }, [registry, url, placed, element]);

  return { status, preview: shown };
}
