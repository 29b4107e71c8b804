// A first journey on a headless Wayland compositor, as on a GNOME or KDE
// Wayland desktop: register, start a text-to-image task from the workbench,
// find and save the result, and open it from its notification. What only X11
// can show (window stacking, real drag and drop, raising the window) stays in
// the X11 suite.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startDesktopServices } from '../support/desktop_services.mjs';
import {
  answerNextDialog,
  gatewayCall,
  gatewayLog,
  hostProcesses,
  startEnvironment,
  stopEnvironment,
  waitFor,
} from '../support/harness.mjs';
import { Key, click, fillField, waitForElement, waitForGone, waitForRoute } from '../support/ui.mjs';

const account = { username: 'wei_land', email: 'wei.land@example.test', password: 'quiet tide 17' };

describe('a journey on Wayland', () => {
  let environment;
  let driver;
  let desktop;
  let task;

  before(async () => {
    environment = await startEnvironment({
      wayland: true,
      beforeHost: async (started) => {
        desktop = await startDesktopServices(started);
      },
    });
    driver = environment.driver;
  });
  after(() => stopEnvironment(environment));

  it('runs on the Wayland display, with no X server to fall back on', async () => {
    await waitForElement(driver, '.auth-panel h1', '进入创作', { timeout: 30000 });
    const hostEnvironment = readFileSync(`/proc/${hostProcesses(environment).host}/environ`, 'utf8').split('\0');
    assert.ok(hostEnvironment.includes('GDK_BACKEND=wayland'));
    assert.ok(hostEnvironment.includes(`WAYLAND_DISPLAY=${environment.env.WAYLAND_DISPLAY}`));
    assert.equal(hostEnvironment.find((entry) => entry.startsWith('DISPLAY=')), undefined);
  });

  it('registers with the code the gateway sent', async () => {
    await fillField(driver, '用户名', account.username);
    await fillField(driver, '邮箱', account.email);
    await fillField(driver, '密码', account.password);
    await click(driver, '.auth-form .button-secondary', '发送验证码');
    await waitForElement(driver, '.auth-form .message', '验证码已发送。');
    const code = await waitFor(
      () => gatewayLog(environment).match(new RegExp(`OTP for ${account.email}: (\\w+)`))?.[1],
      { what: 'the sign-up code in the gateway log' },
    );
    await fillField(driver, '验证码', code);
    await click(driver, '.auth-form button[type=submit]', '注册账号');
    await waitForRoute(driver, '/workbench', { timeout: 20000 });
    await waitForElement(driver, '.sidebar-account-name', account.username);
  });

  it('starts text to image from the workbench and sees the result on the results page', async () => {
    await waitForElement(driver, '.workflow-card');
    await click(driver, 'a.button-primary[href="#/workflows/all-in-one-text-to-image"]', '开始创作');
    await waitForRoute(driver, '/workflows/all-in-one-text-to-image');
    await click(driver, '.wizard-footer .button-primary', '下一步');
    await fillField(driver, '提示词', 'tide pools at noon');
    await click(driver, '.wizard-footer .button-primary', '下一步');
    await click(driver, '.submit-card .button-primary', '开始生成');
    await waitForRoute(driver, '/results', { timeout: 20000 });

    const login = await gatewayCall('POST', '/api/v1/auth/login', {
      body: { account: account.username, password: account.password },
    });
    [task] = (await gatewayCall('GET', '/api/v1/tasks', { token: login.json.access_token })).json;
    assert.ok(task, 'no task at the gateway');
    await waitForElement(driver, `.gallery-card[data-task-id="${task.id}"] img.gallery-card-image`, null, { timeout: 30000 });
  });

  it('saves the result through the dialog', async () => {
    await click(driver, `.gallery-card[data-task-id="${task.id}"]`);
    await waitForElement(driver, '.gallery-lightbox[aria-label="图片高清预览"]', null, { timeout: 20000 });
    const target = path.join(environment.dir, 'tide pools.png');
    answerNextDialog(environment, 'save', target);
    await click(driver, '.gallery-lightbox-button', '另存为本地');
    await waitFor(() => existsSync(target), { what: 'the saved file' });
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForGone(driver, '.gallery-lightbox');
  });

  it("opens the result from its notification's action", async () => {
    // Headless, the compositor gives no window the focus, so the finished task was announced.
    const [notice] = await waitFor(async () => {
      const sent = desktop.notifications();
      return sent.length > 0 ? sent : null;
    }, { timeout: 30000, what: 'the notification' });
    assert.match(notice.summary, / · 已完成$/);
    desktop.activate(notice.id);
    await waitForElement(driver, `.gallery-lightbox[aria-label="图片高清预览"]`, null, { timeout: 20000 });
    await waitForRoute(driver, '/results');
  });
});
