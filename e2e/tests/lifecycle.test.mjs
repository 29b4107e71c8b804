import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { hostBinary, invoke, startEnvironment, stopEnvironment, waitFor } from '../support/harness.mjs';

// The host is started by WebKitWebDriver; find it among all processes by its executable.
function hostProcesses() {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const args = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').filter(Boolean);
      if (args.length && path.resolve(args[0]) === hostBinary) found.push({ pid: Number(entry), args });
    } catch {
      // exited meanwhile
    }
  }
  return found;
}
const hostPids = () => hostProcesses().map((host) => host.pid);

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

describe('process lifetime', () => {
  let environment;
  let driver;

  before(async () => {
    environment = await startEnvironment({ gateway: false });
    driver = environment.driver;
  });
  after(() => stopEnvironment(environment));

  it('outlives the main window while another window is open and ends with the last one', async () => {
    const [pid] = hostPids();
    assert.ok(pid, 'the host runs');
    const mainHandle = await driver.getWindowHandle();
    assert.deepEqual(await invoke(driver, 'shell:create_window', { label: 'payment-77', url: 'http://127.0.0.1:9/' }), {
      ok: true,
      value: null,
    });
    const payment = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => h !== mainHandle), {
      what: 'the payment window',
    });

    // Closed after the script has returned, so the driver is not left waiting on a vanished document.
    await driver.executeScript(
      `setTimeout(() => window.__VANTOREL__.invoke('shell:close_window', { label: 'main' }), 200);`,
    );
    await waitFor(async () => (await driver.getAllWindowHandles()).length === 1, { what: 'the main window to close' });
    await driver.switchTo().window(payment);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(alive(pid), true, 'the process ended with a window still open');

    await driver.close();
    await waitFor(() => !alive(pid), { what: 'the process to end with its last window' });
  });
});

describe('process restart', () => {
  let environment;
  let driver;

  before(async () => {
    environment = await startEnvironment({ gateway: false });
    driver = environment.driver;
  });
  after(() => stopEnvironment(environment));

  it('starts the same program again with the same arguments', async () => {
    const [pid] = hostPids();
    await driver.executeScript(`setTimeout(() => window.__VANTOREL__.invoke('shell:restart', {}), 200);`);
    const replacement = await waitFor(() => hostProcesses().find((other) => other.pid !== pid), {
      what: 'the restarted host',
    });
    try {
      assert.deepEqual(replacement.args.slice(1), ['--automation']);
      await waitFor(() => !alive(pid), { what: 'the first process to end' });
    } finally {
      // The driver's session ended with the first process, so nothing else
      // stops the replacement; it may also have gone already.
      if (alive(replacement.pid)) process.kill(replacement.pid, 'SIGTERM');
    }
  });
});
