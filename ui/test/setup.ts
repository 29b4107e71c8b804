import '@testing-library/jest-dom/vitest';
import { notifyManager } from '@tanstack/react-query';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

// Query updates are otherwise delivered on setTimeout(0), which fake timers would hold back.
notifyManager.setScheduler(queueMicrotask);

afterEach(() => {
  cleanup();
});
