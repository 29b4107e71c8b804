// The page zoom of the main window: the shortcuts, pressed through the X
// server as a keyboard does, step the page through its levels without the
// page seeing them, and the level in force comes back after a restart.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { pressKeysInMainWindow, restartHost, startEnvironment, stopEnvironment, waitFor } from '../support/harness.mjs';

const appId = 'com.vantorel.desktop';
const zoomFile = (environment) => path.join(environment.env.XDG_CONFIG_HOME, appId, 'page-zoom.json');
const written = (level) => `{\n  "zoom_percent": ${level}\n}`;

// The page's width in CSS pixels: the window's width over the zoom.
const cssWidth = (driver) => driver.executeScript('return window.innerWidth');

async function pageReady(driver) {
  await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete', {
    what: 'the entry document',
  });
  // The window is maximized just after it opens; measure once it has its size.
  let last = 0;
  await waitFor(async () => {
    const width = await cssWidth(driver);
    const settled = width === last && width > 0;
    last = width;
    return settled;
  }, { interval: 300, what: 'the window to settle' });
}

// Ctrl key presses the page sees, from now on.
const watchPageKeys = (driver) =>
  driver.executeScript(`window.__ctrlKeys = [];
    window.addEventListener('keydown', (event) => {
      // The modifiers' own presses reach the page; the shortcuts made with them must not.
      if (event.ctrlKey && !['Control', 'Shift', 'Alt', 'Meta', 'NumLock'].includes(event.key)) window.__ctrlKeys.push(event.key);
    }, true);`);
const pageKeys = (driver) => driver.executeScript('return window.__ctrlKeys');

describe('page zoom of the main window', () => {
  let environment;
  let driver;
  let normalWidth;

  const showsLevel = (level) =>
    waitFor(async () => Math.abs(normalWidth / (await cssWidth(driver)) - level / 100) < 0.015, {
      timeout: 5000,
      what: `the page at ${level}%`,
    });

  before(async () => {
    environment = await startEnvironment({
      gateway: false,
      beforeHost(environment) {
        // A file this program never wrote: the page starts at the normal size.
        mkdirSync(path.dirname(zoomFile(environment)), { recursive: true });
        writeFileSync(zoomFile(environment), '{"zoom_percent": "big"');
      },
    });
    driver = environment.driver;
    await pageReady(driver);
    normalWidth = await cssWidth(driver);
    await watchPageKeys(driver);
  });
  after(() => stopEnvironment(environment));

  it('starts at the normal size when the kept level is unreadable', async () => {
    // Ctrl+0 at the normal size changes nothing, so nothing is written either.
    await pressKeysInMainWindow(environment, 'ctrl+0');
    await showsLevel(100);
    assert.equal(readFileSync(zoomFile(environment), 'utf8'), '{"zoom_percent": "big"');
  });

  it('steps through the levels with every form of the shortcuts, and the page never sees them', async () => {
    const presses = [
      ['ctrl+equal', 110],
      ['ctrl+plus', 125],
      ['ctrl+shift+equal', 150],
      ['ctrl+KP_Add', 175],
      ['ctrl+minus', 150],
      ['ctrl+KP_Subtract', 125],
      // The keypad's 0 is a 0 only under Num Lock: turned on for the press, and off again.
      [['Num_Lock', 'ctrl+KP_Insert', 'Num_Lock'], 100],
      ['ctrl+minus', 90],
      ['ctrl+minus', 80],
      ['ctrl+minus', 67],
      ['ctrl+minus', 50],
      ['ctrl+minus', 50],
      ['ctrl+0', 100],
    ];
    for (const [keys, level] of presses) {
      await pressKeysInMainWindow(environment, ...[keys].flat());
      await showsLevel(level);
      assert.equal(readFileSync(zoomFile(environment), 'utf8'), written(level), keys);
    }
    for (let step = 0; step < 8; step += 1) await pressKeysInMainWindow(environment, 'ctrl+equal');
    await showsLevel(200);
    assert.equal(readFileSync(zoomFile(environment), 'utf8'), written(200));

    assert.deepEqual(await pageKeys(driver), []);
    // Other Ctrl shortcuts still reach the page.
    await pressKeysInMainWindow(environment, 'ctrl+9');
    await waitFor(async () => (await pageKeys(driver)).includes('9'), { timeout: 5000, what: 'the page to see Ctrl+9' });
    await showsLevel(200);
  });

  it('opens again at the level it was left at', async () => {
    await pressKeysInMainWindow(environment, 'ctrl+0', 'ctrl+minus', 'ctrl+minus');
    await showsLevel(80);
    driver = await restartHost(environment);
    await pageReady(driver);
    await showsLevel(80);
    assert.equal(readFileSync(zoomFile(environment), 'utf8'), written(80));

    await pressKeysInMainWindow(environment, 'ctrl+0');
    await showsLevel(100);
    const hidden = readdirSync(path.dirname(zoomFile(environment))).filter((name) => name.startsWith('.'));
    assert.deepEqual(hidden, [], 'a temporary file was left beside the kept level');
  });
});
