// Progress of one upload as the host reports it. The speed is taken over the last few seconds
// rather than since the start, so that a stall shows at once instead of being averaged away.

const speedWindowMs = 3000;

interface Sample {
  at: number;
  sentBytes: number;
}

export interface TransferProgress {
  sentBytes: number;
  totalBytes: number;
  samples: readonly Sample[];
}

export const noProgress: TransferProgress = { sentBytes: 0, totalBytes: 0, samples: [] };

export function recordProgress(progress: TransferProgress, sentBytes: number, totalBytes: number, at: number): TransferProgress {
  const recent = progress.samples.filter((sample) => at - sample.at <= speedWindowMs);
  return { sentBytes, totalBytes, samples: [...recent, { at, sentBytes }] };
}

/** Whole percent, or null before the total is known. */
export function progressPercent({ sentBytes, totalBytes }: TransferProgress): number | null {
  if (totalBytes <= 0) return null;
  return Math.min(100, Math.max(0, Math.floor((sentBytes / totalBytes) * 100)));
}

/** Bytes per second over the recent samples, or null until two samples span some time. */
export function transferSpeed({ samples }: TransferProgress): number | null {
  const first = samples[0];
  const last = samples[samples.length - 1];
  if (!first || !last || last.at <= first.at) return null;
  return Math.max(0, ((last.sentBytes - first.sentBytes) * 1000) / (last.at - first.at));
}

const rateUnits = ['B/s', 'KB/s', 'MB/s', 'GB/s'] as const;

export function formatRate(bytesPerSecond: number): string {
  let value = bytesPerSecond;
  let unit = 0;
  while (value >= 1024 && unit < rateUnits.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = unit === 0 || value >= 100 ? 0 : 1;
  return `${value.toFixed(digits)} ${rateUnits[unit]}`;
}

/** The card's line while a file uploads, for example "加入中... 42% · 3.1 MB/s". */
export function uploadingText(progress: TransferProgress): string {
  const percent = progressPercent(progress);
  const speed = transferSpeed(progress);
  const parts = [percent === null ? null : `${percent}%`, speed === null ? null : formatRate(speed)].filter(
    (part): part is string => part !== null,
  );
  return parts.length === 0 ? '加入中...' : `加入中... ${parts.join(' · ')}`;
}
