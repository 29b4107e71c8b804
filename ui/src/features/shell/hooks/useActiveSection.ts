import { useEffect, useState } from 'react';
import { workbenchSectionLinks, type WorkbenchSectionKey } from '@/lib/catalog';
import { startScrollTracker } from '../scrollTracker';

const sectionKeys = workbenchSectionLinks.map((link) => link.key);

/**
 * The highlighted section link: the address names it when it can, and on the workbench without
 * a "section" parameter the scroll tracker follows the content.
 */
export function useActiveSection(pathname: string, sectionParam: string | null, canvas: HTMLElement | null): string | null {
  const [active, setActive] = useState<string | null>(sectionParam);
  const [address, setAddress] = useState({ pathname, sectionParam });
  const onWorkbench = pathname === '/workbench';

  // Follows the address during render, so a followed sub-link is highlighted in the same paint.
  if (address.pathname !== pathname || address.sectionParam !== sectionParam) {
    setAddress({ pathname, sectionParam });
    if (sectionParam !== null) setActive(sectionParam);
    else if (!onWorkbench) setActive(null);
  }

  useEffect(() => {
    if (!onWorkbench || !canvas) return undefined;
    return startScrollTracker<WorkbenchSectionKey>({ canvas, keys: sectionKeys, onActive: setActive });
  }, [onWorkbench, canvas]);

  // A frame the tracker measured before the route changed may still report after it.
  if (!onWorkbench && sectionParam === null) return null;
  return active;
}
