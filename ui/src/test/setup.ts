import '@testing-library/jest-dom/vitest';
import { notifyManager } from '@tanstack/react-query';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { setEventSource, setTransport } from '@/lib/bridge';

// Query updates are otherwise delivered on setTimeout(0), which fake timers would hold back.
notifyManager.setScheduler(queueMicrotask);

afterEach(() => {
  cleanup();
  setTransport(null);
  setEventSource(null);
  delete window.__VANTOREL__;
  window.localStorage.clear();
});
