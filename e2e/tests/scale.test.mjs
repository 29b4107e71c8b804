// At twice the scale, as on a HiDPI desktop: GDK_SCALE=2 on a 2920x1920 X
// screen gives a maximized window of 1460x960 logical pixels, and the page
// draws with a device pixel ratio of 2.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { gatewayCall, signedInUser, startEnvironment, stopEnvironment, waitFor } from '../support/harness.mjs';
import { Key, click, goTo, screenshot, signInWithSession, waitForElement, waitForGone } from '../support/ui.mjs';

const userName = 'hu_scale';

describe('the window at twice the scale', () => {
  let environment;
  let driver;

  // With VANTOREL_E2E_SHOTS set to a folder, the pages are pictured there at 2x for a person to
  // compare with the design; otherwise in the run's own folder.
  const picture = (name) =>
    screenshot(driver, path.join(process.env.VANTOREL_E2E_SHOTS ?? environment.dir, `scale-2x-${name}.png`));

  before(async () => {
    environment = await startEnvironment({ screen: '2920x1920x24', extraEnv: { GDK_SCALE: '2' } });
    driver = environment.driver;
    const session = await signedInUser(userName);
    await gatewayCall('POST', '/admin/tasks/seed', { admin: true, body: { user: userName, count: 1 } });
    await signInWithSession(driver, session);
  });
  after(() => stopEnvironment(environment));

  it('draws the page at a device pixel ratio of 2 in a maximized 1460x960 window', async () => {
    await goTo(driver, '/workbench');
    await waitForElement(driver, '.workflow-card');
    const page = await waitFor(async () => {
      const now = await driver.executeScript(
        'return { ratio: window.devicePixelRatio, width: window.outerWidth, height: window.outerHeight }',
      );
      return now.width === 1460 ? now : null;
    }, { what: 'the maximized window' });
    assert.equal(page.ratio, 2);
    assert.ok(page.height > 900 && page.height <= 960, `window height ${page.height}`);
    await picture('workbench');
  });

  it('shows the lightbox sharp at 2x', async () => {
    await goTo(driver, '/results');
    await waitForElement(driver, '.results-gallery-wall .gallery-card img.gallery-card-image', null, { timeout: 30000 });
    await click(driver, '.results-gallery-wall .gallery-card');
    await waitForElement(driver, '.gallery-lightbox[aria-label="图片高清预览"] img.gallery-lightbox-image', null, { timeout: 20000 });
    assert.equal(await driver.executeScript('return window.devicePixelRatio'), 2);
    await picture('lightbox');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForGone(driver, '.gallery-lightbox');
  });
});
