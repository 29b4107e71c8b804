import '@testing-library/jest-dom/vitest';
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { notifyManager } from '@tanstack/react-query';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import { setEventSource, setTransport } from '@/lib/bridge';

// Pages load on demand; on a busy two-core machine the first render of a lazy page can take
// longer than the default one second of findBy/waitFor.
configure({ asyncUtilTimeout: 5000 });

// Query updates are otherwise delivered on setTimeout(0), which fake timers would hold back.
notifyManager.setScheduler(queueMicrotask);

afterEach(() => {
  cleanup();
  setTransport(null);
  setEventSource(null);
  delete window.__VANTOREL__;
  window.localStorage.clear();
  // Each test starts with empty databases, as local storage does.
  globalThis.indexedDB = new IDBFactory();
});
