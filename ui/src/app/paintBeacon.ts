// Start-up benchmark builds only: tells a local listener the wall-clock time
// of the document's first contentful paint, so the same page can be timed in
// the desktop host and in another browser.
export function reportFirstPaint(url: string): void {
  const send = (paintedAt: number) => navigator.sendBeacon(url, String(Math.round(paintedAt)));
  if (PerformanceObserver.supportedEntryTypes.includes('paint')) {
    const observer = new PerformanceObserver((list) => {
      const entry = list.getEntriesByName('first-contentful-paint')[0];
      if (!entry) return;
      observer.disconnect();
      send(performance.timeOrigin + entry.startTime);
    });
    observer.observe({ type: 'paint', buffered: true });
    return;
  }
  // Without paint timing, the frame after the first rendered frame is the nearest stand-in.
  requestAnimationFrame(() => requestAnimationFrame(() => send(performance.timeOrigin + performance.now())));
}
