import { saveDownloadFile } from '@/lib/bridge';
import { fetchArtifact, type TaskRecord } from '@/lib/gateway';
import { suggestedFileName } from '../gallery';

/**
 * Downloads the result file afresh (a cached preview may already be freed, and JSON results have
 * none) and hands every byte to the host, which asks where to save it.
 */
export async function saveResultFile(task: Pick<TaskRecord, 'id' | 'result_asset'>): Promise<string> {
  const { bytes } = await fetchArtifact(task.id);
  return saveDownloadFile(suggestedFileName(task), Array.from(bytes));
}
