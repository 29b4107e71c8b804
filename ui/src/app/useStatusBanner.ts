import { useCallback, useState } from 'react';
import { nextBanner, type StatusBanner } from '@/shared';

/** The one banner of the interface; setting one that reads the same keeps the one shown. */
export function useStatusBanner() {
  const [banner, setBannerState] = useState<StatusBanner | null>(null);
  const setBanner = useCallback((next: StatusBanner | null) => setBannerState((shown) => nextBanner(shown, next)), []);
  return [banner, setBanner] as const;
}
