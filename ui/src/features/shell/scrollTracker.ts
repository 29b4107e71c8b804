// Follows which workbench section the user is looking at while the content area scrolls. Scroll
// and resize only schedule work; the sections are measured at most once per animation frame and
// looked up again only when the content area's subtree changes.

/** A section counts as reached once its top is this close to the top of the viewport. */
export const sectionReachedPx = 140;

export interface SectionTop<K extends string> {
  key: K;
  top: number;
}

/** The last section whose top has reached the threshold, or the first one when none has. */
export function pickActiveSection<K extends string>(sections: readonly SectionTop<K>[], threshold = sectionReachedPx): K | null {
  const [first] = sections;
  if (!first) return null;
  let current = first.key;
  for (const section of sections) {
    if (section.top <= threshold) current = section.key;
  }
  return current;
}

export const sectionElementId = (key: string): string => `workflow-section-${key}`;

export interface ScrollTrackerOptions<K extends string> {
  /** The content area: its scrolling and its subtree are watched. */
  canvas: HTMLElement;
  keys: readonly K[];
  onActive: (key: K) => void;
  view?: Window;
}

export function startScrollTracker<K extends string>({ canvas, keys, onActive, view = window }: ScrollTrackerOptions<K>): () => void {
  let sections: { key: K; element: HTMLElement }[] = [];
  let frame: number | null = null;

  const evaluate = () => {
    frame = null;
    const active = pickActiveSection(sections.map(({ key, element }) => ({ key, top: element.getBoundingClientRect().top })));
    if (active !== null) onActive(active);
  };
  const schedule = () => {
    if (frame === null) frame = view.requestAnimationFrame(evaluate);
  };
  const collect = () => {
    sections = keys.flatMap((key) => {
      const element = view.document.getElementById(sectionElementId(key));
      return element ? [{ key, element }] : [];
    });
    schedule();
  };

  const observer = new MutationObserver(collect);
  observer.observe(canvas, { childList: true, subtree: true });
  const passive: AddEventListenerOptions = { passive: true };
  view.addEventListener('scroll', schedule, passive);
  view.addEventListener('resize', schedule);
  canvas.addEventListener('scroll', schedule, passive);
  collect();

  return () => {
    if (frame !== null) view.cancelAnimationFrame(frame);
    frame = null;
    observer.disconnect();
    view.removeEventListener('scroll', schedule, passive);
    view.removeEventListener('resize', schedule);
    canvas.removeEventListener('scroll', schedule, passive);
  };
}
