import { vi } from 'vitest';

/**
 * Object URLs for a test: the document's URL gets create and revoke functions that record every
 * address made and freed, since the test DOM has none of its own.
 */
export function fakeObjectUrls() {
  const live = new Set<string>();
  const revoked = new Set<string>();
  const blobs = new Map<string, Blob>();
  let next = 0;
  const create = vi.fn((blob: Blob) => {
    next += 1;
    const url = `blob:test/${next}`;
    live.add(url);
    blobs.set(url, blob);
    return url;
  });
  /** Addresses that were freed while the page still showed them: always a fault. */
  const freedWhileShown: string[] = [];
  const revoke = vi.fn((url: string) => {
    if (!live.delete(url)) throw new Error(`${url} freed twice or never made`);
    revoked.add(url);
    // A reader lets go while React takes it off the page, before its element leaves the document
    // in the same commit; the page shows the address only if the element is still there after it.
    queueMicrotask(() => {
      if (document.querySelector(`[src="${url}"]`)) freedWhileShown.push(url);
    });
  });
  const owner = URL as unknown as Record<'createObjectURL' | 'revokeObjectURL', unknown>;
  const saved = { create: owner.createObjectURL, revoke: owner.revokeObjectURL };
  owner.createObjectURL = create;
  owner.revokeObjectURL = revoke;
  return {
    live,
    revoked,
    blobs,
    freedWhileShown,
    /** Every media address the page shows right now. */
    shown: () => [...document.querySelectorAll('img[src], video[src], audio[src]')].map((element) => element.getAttribute('src') ?? ''),
    create,
    revoke,
    restore() {
      owner.createObjectURL = saved.create;
      owner.revokeObjectURL = saved.revoke;
    },
  };
}
