// A fake notification service and file manager on the run's private session
// bus (desktop_services.c): what the host asked of them, a click on a
// notification, and the file manager's window to switch to.
import { execFile } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { waitFor } from './harness.mjs';

const run = promisify(execFile);

// Starts the services; call it from `beforeHost`, so that the host finds
// them on the bus from its first call.
export async function startDesktopServices(environment) {
  const binary = path.join(environment.dir, 'desktop_services');
  if (!existsSync(binary)) {
    const source = path.join(import.meta.dirname, 'desktop_services.c');
    const flags = (await run('pkg-config', ['--cflags', '--libs', 'gtk+-3.0', 'gio-unix-2.0'])).stdout.trim().split(/\s+/);
    await run('cc', ['-o', binary, source, ...flags]);
  }
  const ready = path.join(environment.dir, 'desktop-services-ready');
  const record = path.join(environment.dir, 'desktop-services.jsonl');
  const child = environment.group.start('desktop-services', binary, [ready, record], {
    env: environment.env,
    extraStdio: ['pipe'],
  });
  await waitFor(() => existsSync(ready), { what: 'the desktop services' });
  const calls = () =>
    existsSync(record)
      ? readFileSync(record, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line))
      : [];
  const xdotool = (...args) => run('xdotool', args, { env: environment.env });
  return {
    /** The Notify calls so far, oldest first. */
    notifications: () => calls().filter((call) => call.method === 'Notify'),
    /** The files and folders the file manager was asked to show. */
    reveals: () => calls().filter((call) => call.method !== 'Notify'),
    /** Clicks the notification the service numbered `id`. */
    activate: (id) => child.stdio[3].write(`activate ${id}\n`),
    /** Gives the focus to the file manager's window, away from the host's. */
    focusElsewhere: async () => {
      const window = (await xdotool('search', '--sync', '--name', '^vantorel file manager$')).stdout.trim().split('\n')[0];
      await xdotool('windowactivate', '--sync', window);
    },
  };
}
