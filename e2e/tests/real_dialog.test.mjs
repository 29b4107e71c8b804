import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { startEnvironment, stopEnvironment, waitFor } from '../support/harness.mjs';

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

  it('answers pick_file with the file typed into the open dialog', async () => {
    const file = path.join(environment.dir, 'notes.txt');
    writeFileSync(file, 'hello');
    await driver.executeScript(`
      window.__picked = undefined;
      window.__VANTOREL__.invoke('pick_file', { title: 'Vantorel e2e pick', accept: ['txt'] })
        .then((value) => { window.__picked = { ok: true, value }; },
              (error) => { window.__picked = { ok: false, error }; });`);
    const { stdout } = await xdotool('search', '--sync', '--name', 'Vantorel e2e pick');
    const dialog = stdout.trim().split('\n')[0];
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
