export type Tone = 'success' | 'warning' | 'danger' | 'default';

/** The one message the whole interface shares: set by the root's flows, shown by the boot screen and the shell. */
export interface StatusBanner {
  tone: Exclude<Tone, 'default'>;
  title: string;
  detail: string;
  actionLabel?: string;
  onAction?: () => Promise<void> | void;
}

/** Banners that read the same; the action is not compared, so the first one set stays in force. */
export function sameBanner(a: StatusBanner | null, b: StatusBanner | null): boolean {
  if (a === null || b === null) return a === b;
  return a.tone === b.tone && a.title === b.title && a.detail === b.detail && a.actionLabel === b.actionLabel;
}

/** The banner to hold after setting `next`: the one shown when both read the same. */
export const nextBanner = (shown: StatusBanner | null, next: StatusBanner | null): StatusBanner | null =>
  sameBanner(shown, next) ? shown : next;
