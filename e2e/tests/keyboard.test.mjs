// A whole journey by keyboard alone, with real key presses through the X
// server: every stop shows where the focus is, and dialogs, the lightbox and
// the card menu take the focus, keep it and give it back.
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  answerNextDialog,
  gatewayCall,
  signedInUser,
  startEnvironment,
  stopEnvironment,
  waitFor,
} from '../support/harness.mjs';
import { keyboardOf } from '../support/keyboard.mjs';
import { find, screenshot, texts, waitForElement, waitForGone, waitForRoute } from '../support/ui.mjs';

const userName = 'kai_keys';
const password = 'correct horse battery';
const slug = 'all-in-one-image-to-video';

describe('a journey by keyboard alone', () => {
  let environment;
  let driver;
  let keyboard;
  let session;
  let started;

  const liveRegion = () => texts(driver, '[aria-live="polite"].visually-hidden, [role="status"].visually-hidden');
  const zoomValue = async () => (await find(driver, '.gallery-lightbox-zoom-value'))?.getText();
  const card = (id) => `.results-gallery-wall .gallery-card[data-task-id="${id}"]`;
  // With VANTOREL_E2E_SHOTS set to a folder, the focus states are pictured there for a person to
  // compare with the design.
  const picture = async (name) => {
    const folder = process.env.VANTOREL_E2E_SHOTS;
    if (folder) await screenshot(driver, path.join(folder, `focus-${name}.png`));
  };
  // The wizard at step `step`; when it is not, what the page says instead.
  const atStep = async (step) => {
    try {
      await waitForElement(driver, '.wizard-card .step-chip.is-current', String(step));
    } catch (error) {
      const fields = await driver.executeScript(
        `return [...document.querySelectorAll('.wizard-card textarea, .wizard-card input, .wizard-card select')]
           .map((field) => field.name + '=' + field.value)`,
      );
      const said = await texts(driver, '.wizard-card .message');
      const where = await driver.executeScript(
        `return location.hash + ' | ' + [...document.querySelectorAll('.step-chip')].map((chip) => chip.className + ':' + chip.textContent).join(',')`,
      );
      throw new Error(`${error.message}; at ${where}; messages: ${JSON.stringify(said)}; fields: ${JSON.stringify(fields)}`);
    }
  };

  before(async () => {
    environment = await startEnvironment();
    driver = environment.driver;
    keyboard = keyboardOf(environment);
    session = await signedInUser(userName);
  });
  after(() => stopEnvironment(environment));

  it('signs in', async () => {
    await waitForElement(driver, '.auth-panel h1', '进入创作', { timeout: 20000 });
    if (await find(driver, '.auth-secondary-links button', '返回登录')) {
      await keyboard.tabTo('.auth-secondary-links button', { text: '返回登录' });
      await keyboard.press('Return');
      await waitForElement(driver, '.auth-form-header h2', '登录');
    }
    await keyboard.tabTo('input[name="account"]');
    await keyboard.type(userName);
    await keyboard.tabTo('input[name="loginPassword"]');
    await keyboard.type(password);
    await picture('sign-in-field');
    await keyboard.press('Return');
    await waitForRoute(driver, '/workbench', { timeout: 20000 });
    await waitForElement(driver, '.sidebar-account-name', userName);
  });

  it('reaches a workflow from the workbench, fills the wizard, chooses a file and starts', async () => {
    await waitForElement(driver, '.workflow-card');
    await keyboard.tabTo(`a[href="#/workflows/${slug}"].button-primary`, { max: 120 });
    await picture('workbench-link');
    await keyboard.press('Return');
    await waitForRoute(driver, `/workflows/${slug}`);
    await atStep(1);

    const harbour = path.join(environment.dir, 'harbour.png');
    writeFileSync(harbour, Buffer.from('\x89PNG harbour'));
    answerNextDialog(environment, 'open', harbour);
    await keyboard.tabTo('.asset-slot-card .button-secondary');
    await keyboard.press('Return');
    await waitFor(async () => (await texts(driver, '.asset-slot-note')).includes('harbour.png'), { what: 'the upload' });
    await waitFor(async () => (await liveRegion()).some((text) => text === '素材已上传：harbour.png'), {
      what: 'the upload to be announced',
    });

    await keyboard.tabTo('.wizard-footer .button-primary', { text: '下一步' });
    await keyboard.press('Return');
    await atStep(2);
    await keyboard.tabTo('.wizard-card textarea');
    await keyboard.type('boats rocking at dusk');
    await keyboard.tabTo('.wizard-footer .button-primary', { text: '下一步' });
    await keyboard.press('Return');
    await atStep(3);
    await keyboard.tabTo('.submit-card .button-primary', { text: '开始生成' });
    await keyboard.press('Return');
    await waitForRoute(driver, '/results', { timeout: 20000 });
    await waitFor(async () => (await liveRegion()).includes('创作已开始'), { what: 'the start to be announced' });
    [started] = (await gatewayCall('GET', '/api/v1/tasks', { token: session.access_token })).json;
    assert.ok(started, 'no task was started');
  });

  it('opens the new result, zooms, saves and closes, with the focus kept inside and given back', async () => {
    // An image result of its own, next to the started video, to zoom.
    await gatewayCall('POST', '/admin/tasks/seed', { admin: true, body: { user: userName, count: 1 } });
    const tasks = (await gatewayCall('GET', '/api/v1/tasks', { token: session.access_token })).json;
    const image = tasks.find((task) => task.id !== started.id);
    await waitForElement(driver, `${card(image.id)} img.gallery-card-image`, null, { timeout: 30000 });

    await keyboard.tabTo(card(image.id));
    await picture('gallery-card');
    await keyboard.press('Return');
    await waitForElement(driver, '.gallery-lightbox', null, { timeout: 20000 });
    const inside = await keyboard.focus('*', null, '.gallery-lightbox');
    assert.equal(inside.inside, true, `the lightbox did not take the focus: ${inside.describe}`);

    assert.equal(await zoomValue(), '100%');
    await keyboard.press('plus', 'plus');
    await waitFor(async () => (await zoomValue()) === '150%', { what: 'the zoom to step up twice' });
    await keyboard.press('minus');
    await waitFor(async () => (await zoomValue()) === '125%', { what: 'the zoom to step down' });

    for (let press = 0; press < 12; press += 1) {
      await keyboard.press('Tab');
      const now = await keyboard.focus('*', null, '.gallery-lightbox');
      assert.equal(now.inside, true, `Tab left the open lightbox for ${now.describe}`);
      assert.ok(now.visible, `the focus does not show on ${now.describe}`);
    }

    const target = path.join(environment.dir, 'saved-harbour.png');
    answerNextDialog(environment, 'save', target);
    await keyboard.tabTo('.gallery-lightbox-button', { text: '另存为本地' });
    await picture('lightbox-button');
    await keyboard.press('Return');
    await waitFor(() => existsSync(target), { what: 'the saved file' });
    await waitForElement(driver, '.gallery-lightbox-notice');

    await keyboard.press('Escape');
    await waitForGone(driver, '.gallery-lightbox');
    await keyboard.assertFocusOn(card(image.id), 'after the lightbox closed');
  });

  it('deletes a result from the menu the context key opens; Escape closes the menu first', async () => {
    await waitFor(async () => !(await find(driver, `${card(started.id)}.is-pending`)), {
      timeout: 40000, what: 'the started task to finish',
    });
    await keyboard.tabTo(card(started.id), { backwards: true });
    await keyboard.press('shift+F10');
    await waitForElement(driver, '.gallery-card-menu');
    await keyboard.assertFocusOn('.gallery-card-menu [role="menuitem"]', 'the open card menu');
    await picture('card-menu');
    await keyboard.press('Escape');
    await waitForGone(driver, '.gallery-card-menu');
    await keyboard.assertFocusOn(card(started.id), 'after the menu closed');

    await keyboard.press('Menu');
    await waitForElement(driver, '.gallery-card-menu');
    await keyboard.press('Down');
    await keyboard.assertFocusOn('.gallery-card-menu [role="menuitem"]', 'the second menu item', { text: '删除作品' });
    await keyboard.press('Return');
    await waitForElement(driver, '.gallery-dialog');
    const inDialog = await keyboard.focus('*', null, '.gallery-dialog');
    assert.equal(inDialog.inside, true, `the dialog did not take the focus: ${inDialog.describe}`);
    await keyboard.tabTo('.gallery-dialog-button-danger');
    await keyboard.press('Return');
    await waitForGone(driver, card(started.id), null, { timeout: 20000 });
    await waitForGone(driver, '.gallery-dialog-backdrop');
  });

  it('opens the activity log, expands a row and redeems a coupon', async () => {
    await keyboard.tabTo('a.nav-link[href="#/tasks"]', { backwards: true, max: 80 });
    await keyboard.press('Return');
    await waitForRoute(driver, '/tasks');
    await keyboard.tabTo('.activity-log-row button', { text: '展开详情', max: 80 });
    await keyboard.press('Return');
    await waitForElement(driver, '.activity-log-row-detail');
    await keyboard.assertFocusOn('.activity-log-row button[aria-expanded="true"]', 'the expanded row');

    await keyboard.tabTo('a[href="#/account"]', { backwards: true, max: 80 });
    await keyboard.press('Return');
    await waitForRoute(driver, '/account');
    const before = (await gatewayCall('GET', '/api/v1/me', { token: session.access_token })).json.credit_balance;
    await keyboard.tabTo('input[aria-label="优惠码"]', { max: 80 });
    await keyboard.type('VT-WELCOME');
    await keyboard.press('Return');
    await waitFor(async () =>
      (await gatewayCall('GET', '/api/v1/me', { token: session.access_token })).json.credit_balance === before + 50,
    { what: 'the coupon to be redeemed' });
  });
});
