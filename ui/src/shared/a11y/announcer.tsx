import { createContext, useCallback, useContext, useState, type ReactNode } from 'react';

interface Announcement {
  text: string;
  /** Counts every announcement, so that the same words said twice are read twice. */
  serial: number;
}

const AnnounceContext = createContext<(text: string) => void>(() => {});
const AnnouncementContext = createContext<Announcement | null>(null);

/**
 * Holds what the interface last said to assistive technology. It sits above the pages, so a page
 * that says something and then leads elsewhere is still heard.
 */
export function AnnouncerProvider({ children }: { children: ReactNode }) {
  const [announcement, setAnnouncement] = useState<Announcement | null>(null);
  const announce = useCallback((text: string) => setAnnouncement((last) => ({ text, serial: (last?.serial ?? 0) + 1 })), []);
  return (
    <AnnounceContext value={announce}>
      <AnnouncementContext value={announcement}>{children}</AnnouncementContext>
    </AnnounceContext>
  );
}

/** The one polite live region; off the screen, read out by screen readers when its words change. */
export function LiveRegion() {
  const announcement = useContext(AnnouncementContext);
  return (
    <div className="visually-hidden app-announcer" aria-live="polite" aria-atomic="true">
      {/* A new node for each announcement: a reader may skip words that were already there. */}
      {announcement ? <span key={announcement.serial}>{announcement.text}</span> : null}
    </div>
  );
}

/** Says a short sentence to assistive technology; outside a provider it says nothing. */
export const useAnnounce = (): ((text: string) => void) => useContext(AnnounceContext);
