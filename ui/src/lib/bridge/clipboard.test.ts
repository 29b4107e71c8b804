import { afterEach, describe, expect, it, vi } from 'vitest';
import { discardTemporaryFile, readClipboardFiles } from './clipboard';
import { setTransport, type Transport } from './invoke';

afterEach(() => setTransport(null));

describe('clipboard files', () => {
  it.each<[string, unknown, unknown]>([
    ['an empty clipboard', [], []],
    [
      'copied files and an image, in order',
      [
        { path: '/home/a/图.png', temporary: false },
        { path: '/run/user/1000/clip-1.png', temporary: true },
      ],
      [
        { path: '/home/a/图.png', temporary: false },
        { path: '/run/user/1000/clip-1.png', temporary: true },
      ],
    ],
    ['entries without a usable path are left out', [{ path: '' }, { path: 3 }, null, 'a', { path: '/b.mp4', temporary: 'yes' }], [{ path: '/b.mp4', temporary: false }]],
    ['an answer that is not a list', { path: '/a.png' }, []],
  ])('reads %s', async (_case, answer, expected) => {
    const transport = vi.fn<Transport>(async () => answer);
    setTransport(transport);
    await expect(readClipboardFiles()).resolves.toEqual(expected);
    expect(transport).toHaveBeenCalledWith('read_clipboard_files', {});
  });

  it('discards a temporary file by its path and passes the host refusal through', async () => {
    const transport = vi.fn<Transport>(async () => Promise.reject('unknown path'));
    setTransport(transport);
    await expect(discardTemporaryFile('/etc/passwd')).rejects.toBe('unknown path');
    expect(transport).toHaveBeenCalledWith('discard_temporary_file', { path: '/etc/passwd' });
  });
});
