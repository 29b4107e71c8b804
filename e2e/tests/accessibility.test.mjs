// The axe-core rules in the real app, page by page and state by state, at the
// full window and at a narrow one: no serious or critical violation anywhere.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, beforeEach, describe, it } from 'node:test';
import { axeViolations, describeViolations, seriousOrCritical } from '../support/axe.mjs';
import {
  answerNextDialog,
  gatewayCall,
  pressKeysInMainWindow,
  restartHost,
  screenPointOf,
  signedInUser,
  startEnvironment,
  startGateway,
  stopEnvironment,
  stopGateway,
  waitFor,
} from '../support/harness.mjs';
import {
  Key,
  click,
  fillField,
  find,
  goTo,
  setViewport,
  signInWithSession,
  waitForElement,
  waitForGone,
  waitForRoute,
} from '../support/ui.mjs';

const run = promisify(execFile);
const userName = 'an_access';
const sizes = [
  [1460, 960],
  [800, 960],
];

describe('accessibility of every page and state', () => {
  let environment;
  let driver;
  let session;
  const seeded = new Map();

  const tasks = async () => (await gatewayCall('GET', '/api/v1/tasks', { token: session.access_token })).json;
  const seed = async (workflow_key, extra = {}) => {
    const known = new Set((await tasks()).map((task) => task.id));
    const answer = await gatewayCall('POST', '/admin/tasks/seed', {
      admin: true,
      body: { user: userName, count: 1, workflow_key, ...extra },
    });
    assert.equal(answer.status, 200, answer.text);
    return (await tasks()).find((task) => !known.has(task.id));
  };
  const card = (id) => `.results-gallery-wall .gallery-card[data-task-id="${id}"]`;
  const pressEscape = () => driver.actions().sendKeys(Key.ESCAPE).perform();
  // A right click through the X server: the page's own context menu event, as a mouse makes it.
  const rightClick = async (element) => {
    const { x, y } = await screenPointOf(environment, element);
    await run('xdotool', ['mousemove', '--sync', x, y, 'click', '3'], { env: environment.env });
  };

  // Runs the rules at each size; the state stays as it is between them. What a case finds is
  // reported at its end, so one faulty state does not hide the next ones.
  let found = [];
  beforeEach(async () => {
    found = [];
    // A case that failed with something open leaves it to the next one.
    for (let attempt = 0; attempt < 3 && (await find(driver, '.gallery-lightbox, .gallery-dialog-backdrop, .gallery-card-menu')); attempt += 1) {
      await pressEscape();
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
  });
  const assertAccessible = async (state) => {
    for (const [width, height] of sizes) {
      await setViewport(driver, width, height);
      const blocking = seriousOrCritical(await axeViolations(driver));
      if (blocking.length) found.push(`${state} at ${width}x${height}:\n${describeViolations(blocking)}`);
    }
    await setViewport(driver, ...sizes[0]);
  };
  const assertNoneFound = () => assert.equal(found.length, 0, `serious or critical violations\n${found.join('\n')}`);

  before(async () => {
    environment = await startEnvironment();
    driver = environment.driver;
    await setViewport(driver, ...sizes[0]);
    session = await signedInUser(userName);
    for (const key of ['text_to_image', 'image_to_video', 'voice_clone_tts']) seeded.set(key, await seed(key));
  });
  after(() => stopEnvironment(environment));

  it('sign-in in each of its modes', async () => {
    await waitForElement(driver, '.auth-panel h1', '进入创作', { timeout: 20000 });
    if (await find(driver, '.auth-secondary-links button', '返回登录')) await click(driver, '.auth-secondary-links button', '返回登录');
    await waitForElement(driver, '.auth-form-header h2', '登录');
    await assertAccessible('sign-in');
    await fillField(driver, '账号', userName);
    await fillField(driver, '密码', 'not the password');
    await click(driver, '.auth-form button[type=submit]');
    await waitForElement(driver, '.auth-form .message.error');
    await assertAccessible('sign-in with a refusal');
    await click(driver, '.auth-secondary-links button', '还没有账号？注册');
    await waitForElement(driver, '.auth-form-header h2', '注册');
    await assertAccessible('registration');
    await click(driver, '.auth-secondary-links button', '返回登录');
    await click(driver, '.auth-secondary-links button', '忘记密码？');
    await waitForElement(driver, '.auth-form-header h2', '重置密码');
    await assertAccessible('password reset');
    assertNoneFound();
  });

  it('the workbench', async () => {
    await signInWithSession(driver, session);
    await goTo(driver, '/workbench');
    await waitForElement(driver, '.workflow-card');
    await assertAccessible('the workbench');
    assertNoneFound();
  });

  it('the unreachable screen', async () => {
    await stopGateway(environment);
    driver = await restartHost(environment);
    await setViewport(driver, ...sizes[0]);
    await waitForElement(driver, '.boot-card h1', '暂时无法连接创作服务', { timeout: 20000 });
    await assertAccessible('the unreachable screen');
    await startGateway(environment);
    await click(driver, '.boot-card .button-primary', '重新连接');
    await waitForElement(driver, '.sidebar-account-name', null, { timeout: 20000 });
    assertNoneFound();
  });

  it('each wizard step, with slots empty, uploading and bound, and with a message', async () => {
    const slug = 'all-in-one-first-last-frame-video';
    await goTo(driver, `/workflows/${slug}`);
    await waitForElement(driver, '.wizard-card .step-chip.is-current', '1');
    await assertAccessible('step 1 with empty slots');

    await click(driver, '.wizard-footer .button-primary', '下一步');
    await waitForElement(driver, '.wizard-card .message.error', null);
    await assertAccessible('step 1 with a message');

    const first = path.join(environment.dir, 'first.png');
    const last = path.join(environment.dir, 'last.png');
    writeFileSync(first, Buffer.from('\x89PNG first'));
    writeFileSync(last, Buffer.from('\x89PNG last'));
    const choose = async (index, file) => {
      answerNextDialog(environment, 'open', file);
      const buttons = await driver.findElements({ css: '.asset-slot-card .button-secondary' });
      await buttons[index].click();
    };
    await gatewayCall('POST', '/admin/faults', { admin: true, body: { path: '/api/v1/assets', method: 'POST', delay_ms: 15000 } });
    await choose(0, first);
    await waitForElement(driver, '.asset-slot-card.is-uploading');
    await assertAccessible('step 1 with an upload running');
    await waitForGone(driver, '.asset-slot-card.is-uploading', null, { timeout: 30000 });
    await choose(1, last);
    await waitFor(async () => (await driver.findElements({ css: '.asset-slot-card.is-uploading' })).length === 0 &&
      (await driver.executeScript(`return [...document.querySelectorAll('.asset-slot-note')].map((note) => note.textContent)`))
        .includes('last.png'), { what: 'both slots bound', timeout: 20000 });
    await assertAccessible('step 1 with bound slots');

    await click(driver, '.wizard-footer .button-primary', '下一步');
    await waitForElement(driver, '.wizard-card .step-chip.is-current', '2');
    await assertAccessible('step 2');
    const prompt = await waitForElement(driver, '.wizard-card textarea, .wizard-card input[type=text]');
    await prompt.sendKeys('the door opens');
    await click(driver, '.wizard-footer .button-primary', '下一步');
    await waitForElement(driver, '.wizard-card .step-chip.is-current', '3');
    await assertAccessible('step 3');
    // Started here, the result remembers its recipe and offers its card menu later.
    await click(driver, '.submit-card .button-primary', '开始生成');
    await waitForRoute(driver, '/results', { timeout: 20000 });
    assertNoneFound();
  });

  it('the results wall: running, finished, hovered, and a card menu open', async () => {
    // Seeded as running, a task stays so until the gateway restarts.
    seeded.set('running', await seed('text_to_image', { status: 'running' }));
    await goTo(driver, '/results');
    await waitForElement(driver, `${card(seeded.get('running').id)}.is-pending`);
    await waitForElement(driver, `${card(seeded.get('text_to_image').id)} img.gallery-card-image`, null, { timeout: 20000 });
    await assertAccessible('the results wall');

    const image = await find(driver, card(seeded.get('text_to_image').id));
    await driver.actions().move({ origin: image }).perform();
    await assertAccessible('the results wall with a card hovered');

    const started = (await tasks()).find((task) => ![...seeded.values()].some((known) => known.id === task.id));
    assert.ok(started, 'the task started through the wizard is missing');
    await waitFor(async () => !(await find(driver, `${card(started.id)}.is-pending`)), { timeout: 30000, what: 'the started task to finish' });
    await rightClick(await find(driver, card(started.id)));
    await waitForElement(driver, '.gallery-card-menu');
    await assertAccessible('the card menu');
    await pressEscape();
    await waitForGone(driver, '.gallery-card-menu');
    assertNoneFound();
  });

  for (const [key, label] of [
    ['text_to_image', '图片高清预览'],
    ['image_to_video', '视频大屏预览'],
    ['voice_clone_tts', '音频大屏预览'],
  ]) {
    it(`the lightbox: ${label}`, async () => {
      await goTo(driver, '/results');
      await click(driver, card(seeded.get(key).id));
      await waitForElement(driver, `.gallery-lightbox[aria-label="${label}"]`, null, { timeout: 20000 });
      await assertAccessible(`the lightbox ${label}`);
      await pressEscape();
      await waitForGone(driver, '.gallery-lightbox');
      assertNoneFound();
    });
  }

  it('the delete dialog', async () => {
    await goTo(driver, '/results');
    await rightClick(await waitForElement(driver, card(seeded.get('text_to_image').id)));
    await waitForElement(driver, '.gallery-dialog');
    await assertAccessible('the delete dialog');
    await pressEscape();
    await waitForGone(driver, '.gallery-dialog-backdrop');
    assertNoneFound();
  });

  it('the activity log with a filter set and a row expanded', async () => {
    await goTo(driver, '/tasks');
    await click(driver, '.activity-log-row button', '展开详情');
    await waitForElement(driver, '.activity-log-row-detail');
    await driver.executeScript(`
      const select = document.querySelector('select[aria-label="时间排序"]');
      select.focus();`);
    await assertAccessible('the activity log');
    assertNoneFound();
  });

  it('the account page', async () => {
    await goTo(driver, '/account');
    await waitForElement(driver, '.account-heatmap-grid, [aria-label*="热力"], .contribution-card, .account-page, .page-stack');
    await waitFor(async () => (await driver.findElements({ css: '.package-card, [class*="package"]' })).length > 0, {
      what: 'the packages', timeout: 15000,
    }).catch(() => {});
    await assertAccessible('the account page');
    assertNoneFound();
  });

  it('at 200% zoom every page takes its narrow layout and only the heat map scrolls sideways', async () => {
    await setViewport(driver, ...sizes[0]);
    await goTo(driver, '/workbench');
    await waitForElement(driver, '.workflow-card');
    for (let step = 0; step < 5; step += 1) await pressKeysInMainWindow(environment, 'ctrl+equal');
    try {
      await waitFor(async () => (await driver.executeScript('return window.innerWidth')) === sizes[0][0] / 2, {
        what: 'the page at 200%',
      });
      const pages = [
        ['/workbench', '.workflow-card'],
        ['/workflows/all-in-one-first-last-frame-video', '.wizard-card'],
        ['/results', '.results-gallery-wall .gallery-card'],
        ['/tasks', '.activity-log-row'],
        ['/account', '.coupon-redeem-form'],
      ];
      for (const [route, shown] of pages) {
        await goTo(driver, route);
        await waitForElement(driver, shown);
        const overflow = await driver.executeScript(`
          const root = document.documentElement;
          const wide = [...document.querySelectorAll('body *')].filter((element) => {
            if (element.closest('.contribution-card, [class*="heatmap"]')) return false;
            const box = element.getBoundingClientRect();
            return box.width > 0 && box.right > root.clientWidth + 1;
          }).slice(0, 5).map((element) => element.className || element.tagName);
          return { scroll: root.scrollWidth - root.clientWidth, wide };`);
        assert.deepEqual(overflow, { scroll: 0, wide: [] }, `${route} at 200% is wider than the window`);
      }
    } finally {
      await pressKeysInMainWindow(environment, 'ctrl+0');
    }
  });

  it('each banner tone, in the real style sheet', async () => {
    await goTo(driver, '/workbench');
    await waitForElement(driver, '.workflow-card');
    // Banners come from updates and payments; their look is the style sheet's, checked here on
    // every tone without waiting for a release or a failed payment.
    await driver.executeScript(`
      const holder = document.createElement('div');
      holder.id = 'e2e-banners';
      holder.className = 'page-stack';
      for (const tone of ['success', 'warning', 'danger']) {
        holder.insertAdjacentHTML('beforeend',
          '<div class="alert-banner tone-' + tone + '" role="status"><strong>正在自动更新到 9.9.9</strong><span>更新包正在下载并安装，完成后客户端会自动重启。</span></div>');
      }
      (document.querySelector('main') ?? document.querySelector('.canvas')).prepend(holder);`);
    try {
      await assertAccessible('the banners');
    } finally {
      await driver.executeScript(`document.getElementById('e2e-banners')?.remove()`);
    }
    assertNoneFound();
  });
});
