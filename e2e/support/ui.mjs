// Reading and driving the front end through WebDriver, the way a user sees
// it: elements found by their class and their visible text.
import { writeFileSync } from 'node:fs';
import { Key } from 'selenium-webdriver';
import { invoke, waitFor, within } from './harness.mjs';

export { Key };

// The first element matching `css` whose trimmed text is `text` (or contains
// it with `partial`); any match when no text is given. Only rendered elements
// count, so a node kept hidden by its page is not "shown".
const findScript = `
  const [css, text, partial] = arguments;
  for (const element of document.querySelectorAll(css)) {
    if (!element.getClientRects().length) continue;
    const own = (element.innerText ?? element.textContent ?? '').trim();
    if (text === null || (partial ? own.includes(text) : own === text)) return element;
  }
  return null;`;

export async function find(driver, css, text = null, { partial = false } = {}) {
  return driver.executeScript(findScript, css, text, partial);
}

export async function waitForElement(driver, css, text = null, { timeout = 15000, partial = false } = {}) {
  const label = text === null ? css : `${css} "${text}"`;
  return waitFor(() => find(driver, css, text, { partial }), { timeout, what: label });
}

export async function waitForGone(driver, css, text = null, { timeout = 15000, partial = false } = {}) {
  const label = text === null ? css : `${css} "${text}"`;
  await waitFor(async () => (await find(driver, css, text, { partial })) === null, { timeout, what: `${label} to go` });
}

export async function click(driver, css, text = null, options = {}) {
  const element = await waitForElement(driver, css, text, options);
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
  await element.click();
  return element;
}

export async function texts(driver, css) {
  return driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].map((element) => (element.innerText ?? element.textContent).trim());`,
    css,
  );
}

// Types into the field whose caption (the label's first text) is `caption`,
// replacing what it held.
export async function fillField(driver, caption, value) {
  const input = await waitFor(
    () =>
      driver.executeScript(
        `for (const label of document.querySelectorAll('label.field')) {
           const control = label.querySelector('input, textarea, select');
           const own = label.firstElementChild === control ? '' : label.firstElementChild?.textContent?.trim();
           if (control && own === arguments[0]) return control;
         }
         return null;`,
        caption,
      ),
    { what: `the field ${caption}` },
  );
  await input.clear();
  if (value !== '') await input.sendKeys(value);
  return input;
}

export async function route(driver) {
  return driver.executeScript('return window.location.hash.replace(/^#/, "")');
}

export async function waitForRoute(driver, path, { timeout = 15000 } = {}) {
  let seen = null;
  await waitFor(
    async () => {
      seen = await route(driver);
      return seen.split('?')[0] === path;
    },
    { timeout, what: `the route ${path}` },
  ).catch((error) => {
    throw new Error(`${error.message} (the page is at ${JSON.stringify(seen)})`);
  });
}

// A route change made in the page, as a link would. A change that did not hold (the page went
// elsewhere just after it) is made once more, and said so: it is the setup of a case, not its check.
export async function goTo(driver, path) {
  await driver.executeScript('window.location.hash = arguments[0]', path);
  try {
    await waitForRoute(driver, path.split('?')[0], { timeout: 5000 });
  } catch (error) {
    console.warn(`goTo ${path}: ${error.message}; going there again`);
    await driver.executeScript('window.location.hash = arguments[0]', path);
    await waitForRoute(driver, path.split('?')[0]);
  }
}

// Marks the document so that a wait can tell it from the one a reload brings.
const markDocument = 'document.documentElement.dataset.e2eLeft = "1";';
const isNewDocument = 'return document.documentElement.dataset.e2eLeft === undefined';

// Stores a session the gateway issued and starts the front end again, which
// then opens signed in.
export async function signInWithSession(driver, session) {
  const { user_id, access_token, refresh_token } = session;
  const saved = await invoke(driver, 'save_auth_state', { state: { user_id, access_token, refresh_token } });
  if (!saved.ok) throw new Error(`cannot store the session: ${saved.error}`);
  // The old document runs on until the new one replaces it: nothing found in it counts.
  await driver.executeScript(`${markDocument} window.location.hash = "#/workbench"; window.location.reload();`);
  await waitFor(() => driver.executeScript(isNewDocument), { timeout: 20000, what: 'the reloaded document' });
  await waitForElement(driver, '.sidebar-account-name', null, { timeout: 20000 });
}

export async function sidebarBalance(driver) {
  const text = (await (await waitForElement(driver, '.sidebar-account-balance')).getText()).trim();
  return Number(text.split('/')[0].trim());
}

// Resizes the window so that the page's own viewport is width x height CSS px.
export async function setViewport(driver, width, height) {
  const inner = () => driver.executeScript('return [window.innerWidth, window.innerHeight]');
  for (let attempt = 0; attempt < 4; attempt += 1) {
    const [innerWidth, innerHeight] = await inner();
    if (innerWidth === width && innerHeight === height) return;
    const rect = await driver.manage().window().getRect();
    await driver.manage().window().setRect({
      x: 0,
      y: 0,
      width: rect.width + (width - innerWidth),
      height: rect.height + (height - innerHeight),
    });
    await waitFor(async () => {
      const [w, h] = await inner();
      return w !== innerWidth || h !== innerHeight || (w === width && h === height);
    }, { timeout: 3000, what: 'the window to resize' }).catch(() => {});
  }
  const [innerWidth, innerHeight] = await inner();
  if (innerWidth !== width || innerHeight !== height) {
    throw new Error(`viewport is ${innerWidth}x${innerHeight}, wanted ${width}x${height}`);
  }
}

// The web view answers WebDriver's screenshot with its next painted frame,
// and a page at rest paints none: one corner pixel that changes invisibly
// keeps frames coming until the picture is taken.
export async function screenshot(driver, file) {
  await driver.executeScript(`
    const dot = document.createElement('div');
    dot.id = 'e2e-repaint';
    dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
    document.documentElement.appendChild(dot);
    let odd = false;
    dot.dataset.timer = String(setInterval(() => {
      odd = !odd;
      dot.style.background = odd ? 'rgba(255,255,255,0.01)' : 'rgba(255,255,255,0.02)';
    }, 40));`);
  try {
    const png = await within(driver.takeScreenshot(), 30000, 'the screenshot');
    writeFileSync(file, Buffer.from(png, 'base64'));
  } finally {
    await driver.executeScript(`
      const dot = document.getElementById('e2e-repaint');
      if (dot) { clearInterval(Number(dot.dataset.timer)); dot.remove(); }`);
  }
}
