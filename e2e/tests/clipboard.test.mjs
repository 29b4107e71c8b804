import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { holdClipboard, invoke, startEnvironment, stopEnvironment } from '../support/harness.mjs';

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

describe('files on the clipboard', () => {
  let environment;
  let driver;

  before(async () => {
    environment = await startEnvironment({ gateway: false });
    driver = environment.driver;
  });
  after(() => stopEnvironment(environment));

  it('is an empty list while the clipboard holds neither files nor an image', async () => {
    assert.deepEqual(await invoke(driver, 'read_clipboard_files', {}), { ok: true, value: [] });
  });

  it('gives a copied file list as its local files, in order', async () => {
    const folder = path.join(environment.dir, 'pictures');
    mkdirSync(folder, { recursive: true });
    const first = path.join(folder, 'b 图.png');
    const second = path.join(folder, 'a#1.jpg');
    writeFileSync(first, 'x');
    writeFileSync(second, 'y');
    const holder = await holdClipboard(environment, {
      uris: [pathToFileURL(first).href, 'https://example.com/c.png', pathToFileURL(second).href],
    });
    try {
      assert.deepEqual(await invoke(driver, 'read_clipboard_files', {}), {
        ok: true,
        value: [
          { path: first, temporary: false },
          { path: second, temporary: false },
        ],
      });
    } finally {
      await holder.stop();
    }
  });

  it('writes a copied image to a private PNG file that only a discard removes', async () => {
    const holder = await holdClipboard(environment, { image: [5, 3] });
    let written;
    try {
      const answer = await invoke(driver, 'read_clipboard_files', {});
      assert.equal(answer.ok, true, JSON.stringify(answer));
      assert.equal(answer.value.length, 1);
      assert.equal(answer.value[0].temporary, true);
      written = answer.value[0].path;
    } finally {
      await holder.stop();
    }
    // Without XDG_RUNTIME_DIR the cache folder holds it.
    assert.ok(written.startsWith(path.join(environment.dir, 'cache') + path.sep), written);
    assert.equal(statSync(path.dirname(written)).mode & 0o777, 0o700);
    assert.deepEqual(readFileSync(written).subarray(0, 8), PNG_SIGNATURE);

    const outside = path.join(environment.dir, 'keep.png');
    writeFileSync(outside, 'keep');
    for (const other of [outside, path.join(path.dirname(written), '..', '..', '..', 'keep.png'), 'keep.png']) {
      assert.deepEqual(await invoke(driver, 'discard_temporary_file', { path: other }), {
        ok: false,
        error: 'unknown path',
      });
    }
    assert.equal(readFileSync(outside, 'utf8'), 'keep');

    assert.deepEqual(await invoke(driver, 'discard_temporary_file', { path: written }), { ok: true, value: null });
    assert.equal(existsSync(written), false);
    assert.deepEqual(await invoke(driver, 'discard_temporary_file', { path: written }), {
      ok: false,
      error: 'unknown path',
    });
  });
});
