import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { invoke, startEnvironment, stopEnvironment, waitFor } from '../support/harness.mjs';

const run = promisify(execFile);

describe('the real GTK file chooser', () => {
  let environment;
  let driver;

  before(async () => {
    environment = await startEnvironment({ gateway: false, scriptedDialogs: false, windowManager: false });
    driver = environment.driver;
  });
  after(() => stopEnvironment(environment));

  const xdotool = (...args) => run('xdotool', args, { env: environment.env });

  it('answers pick_file with the file typed into the dialog, which is modal to the main window and alone', async () => {
    const file = path.join(environment.dir, 'notes.txt');
    writeFileSync(file, 'hello');
    await driver.executeScript(`
      window.__picked = undefined;
      window.__VANTOREL__.invoke('pick_file', { title: 'Vantorel e2e pick', accept: ['txt'] })
        .then((value) => { window.__picked = { ok: true, value }; },
              (error) => { window.__picked = { ok: false, error }; });`);
    const { stdout } = await xdotool('search', '--sync', '--name', 'Vantorel e2e pick');
    const dialog = stdout.trim().split('\n')[0];

    // The dialog belongs to the main window, and no second one stacks on it.
    const xprop = async (...args) => (await run('xprop', args, { env: environment.env })).stdout;
    const parent = (await xprop('-id', dialog, 'WM_TRANSIENT_FOR')).match(/window id # (0x[0-9a-f]+)/)?.[1];
    assert.ok(parent, 'the dialog has a parent window');
    assert.notEqual(Number(parent), Number(dialog));
    assert.match(await xprop('-id', parent, 'WM_NAME'), /= "Vantorel( 1\.3\.2)?"$/m);
    assert.deepEqual(await invoke(driver, 'pick_file', { title: 'second', accept: [] }), {
      ok: false,
      error: 'a file dialog is already open',
    });
    assert.deepEqual(await invoke(driver, 'choose_default_download_dir', {}), {
      ok: false,
      error: 'a file dialog is already open',
    });

    // No window manager runs here, so the dialog gets the keyboard focus directly.
    await xdotool('windowfocus', '--sync', dialog);
    await xdotool('key', 'ctrl+l');
    await new Promise((resolve) => setTimeout(resolve, 300));
    await xdotool('type', '--delay', '20', file);
    await new Promise((resolve) => setTimeout(resolve, 300));
    await xdotool('key', 'Return');
    const picked = await waitFor(() => driver.executeScript('return window.__picked'), { what: 'the dialog answer' });
    assert.deepEqual(picked, { ok: true, value: file });
  });
});
