// A keyboard through the X server: key presses reach the main window as a
// person's do, so the page sees real keyboard focus (and :focus-visible).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { hostProcesses, waitFor } from './harness.mjs';

const run = promisify(execFile);

// Where the focus is: whether it shows (the focus outline, or the field's focus border), and
// whether the element matches `css` (and holds `text`) or sits inside `within`.
const focusScript = `
  const [css, text, within] = arguments;
  const element = document.activeElement;
  if (!element || element === document.body || element === document.documentElement) return { none: true };
  const style = getComputedStyle(element);
  const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2;
  const ring = style.boxShadow.includes('76, 110, 230');
  const field = element.matches('input, select, textarea') && style.borderTopColor === 'rgb(76, 110, 230)';
  const own = (element.innerText || element.value || element.getAttribute('aria-label') || '').trim();
  return {
    none: false,
    visible: outline || ring || field,
    matches: element.matches(css) && (text === null || own.includes(text)),
    inside: within === null ? null : element.closest(within) !== null,
    describe: element.outerHTML.slice(0, 200),
  };`;

export function keyboardOf(environment) {
  const xdotool = (...args) => run('xdotool', args, { env: environment.env });
  const activate = async () => {
    const { host } = hostProcesses(environment);
    const windows = (await xdotool('search', '--onlyvisible', '--pid', String(host))).stdout.trim().split('\n');
    await xdotool('windowactivate', '--sync', windows[0]);
  };
  const read = (css, text, within) => environment.driver.executeScript(focusScript, css, text, within);
  // Focus styles ease in over a fraction of a second: a stop counts as unmarked only once they
  // have had the time to settle.
  const focus = async (css = '*', text = null, within = null) => {
    let now = await read(css, text, within);
    for (let wait = 0; !now.none && !now.visible && wait < 5; wait += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      now = await read(css, text, within);
    }
    return now;
  };

  // The web process handles key presses after the X server has delivered them: reading the page
  // before it has would see the focus a few presses behind. Counting the key releases the page has
  // handled tells when it has caught up.
  const releasesSeen = () =>
    environment.driver.executeScript(`
      if (window.__keyReleases === undefined) {
        window.__keyReleases = 0;
        window.addEventListener('keyup', () => { window.__keyReleases += 1; }, true);
      }
      return window.__keyReleases;`);
  const handled = async (before, count) => {
    await waitFor(async () => (await releasesSeen()) >= before + count, { timeout: 3000, what: 'the page to handle the keys' })
      // A key the host keeps, or one that reloads the page, is never released in it.
      .catch(() => {});
  };

  const keyboard = {
    focus,
    async press(...keys) {
      const before = await releasesSeen();
      await activate();
      await xdotool('key', '--clearmodifiers', '--delay', '40', ...keys);
      await handled(before, keys.length);
    },
    async type(text) {
      const before = await releasesSeen();
      await activate();
      await xdotool('type', '--clearmodifiers', '--delay', '25', text);
      await handled(before, text.length);
    },
    // Presses Tab (Shift+Tab with `backwards`) until the focus is on `css` (holding `text`);
    // every stop on the way must show where the focus is.
    async tabTo(css, { text = null, backwards = false, max = 60 } = {}) {
      const stops = [];
      for (let presses = 0; presses < max; presses += 1) {
        await keyboard.press(backwards ? 'shift+Tab' : 'Tab');
        const now = await focus(css, text);
        if (!now.none) {
          stops.push(now.describe);
          assert.ok(now.visible, `the focus does not show on ${now.describe}`);
        }
        if (now.matches) {
          if (process.env.VANTOREL_E2E_TRACE_FOCUS) console.log(`tabTo ${css}:\n  ${stops.join('\n  ')}`);
          return now;
        }
      }
      assert.fail(`${css}${text ? ` "${text}"` : ''} not reached in ${max} presses; stops:\n${stops.join('\n')}`);
    },
    // The focus is visible and on `css`.
    async assertFocusOn(css, what, { text = null } = {}) {
      const now = await focus(css, text);
      assert.ok(!now.none && now.matches, `${what}: the focus is on ${now.none ? 'nothing' : now.describe}`);
      assert.ok(now.visible, `${what}: the focus does not show on ${now.describe}`);
    },
  };
  return keyboard;
}
