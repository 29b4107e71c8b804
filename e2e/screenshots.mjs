// Screenshots of every page of the real app at the widths the layout is
// checked at, written as PNG files for a person to look at:
//   node screenshots.mjs [output folder]        (default /work/shots)
// Needs the e2e build and the free gateway port, like the e2e suite.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  answerNextDialog,
  gatewayCall,
  signedInUser,
  startEnvironment,
  stopEnvironment,
  stopGateway,
  waitFor,
} from './support/harness.mjs';
import {
  Key,
  click,
  fillField,
  goTo,
  screenshot,
  setViewport,
  signInWithSession,
  waitForElement,
  waitForGone,
} from './support/ui.mjs';

const out = path.resolve(process.argv[2] ?? '/work/shots');
const height = 960;
const pageWidths = [1460, 1100, 800];
const galleryWidths = [1460, 1100, 800, 540];
const userName = 'shots_user';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function shoot(driver, name, width) {
  await setViewport(driver, width, height);
  // Lets layout, fonts and transitions settle after the resize.
  await sleep(700);
  const file = path.join(out, `${name}-${width}.png`);
  await screenshot(driver, file);
  console.log(file);
}

// Below 1180 px the sidebar sits above the page, so a second picture shows
// the page itself, scrolled to the top of the content area.
async function atWidths(driver, name, widths, prepare = async () => {}) {
  for (const width of widths) {
    await setViewport(driver, width, height);
    await prepare(width);
    await driver.executeScript('window.scrollTo(0, 0)');
    await shoot(driver, name, width);
    const stacked = await driver.executeScript(
      `const canvas = document.querySelector('.canvas');
       if (!canvas || canvas.getBoundingClientRect().top < 200) return false;
       window.scrollTo(0, canvas.getBoundingClientRect().top + window.scrollY);
       return true;`,
    );
    if (stacked) await shoot(driver, `${name}-content`, width);
  }
}

// The part of a long page that starts at the given element.
async function scrolledTo(driver, name, selector, widths) {
  for (const width of widths) {
    await setViewport(driver, width, height);
    const element = await waitForElement(driver, selector);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "start", behavior: "instant" })', element);
    await shoot(driver, name, width);
  }
}

async function seed(workflow_key, status, prompt) {
  const answer = await gatewayCall('POST', '/admin/tasks/seed', {
    admin: true,
    body: { user: userName, count: 1, workflow_key, status, ...(prompt ? { prompt } : {}) },
  });
  if (answer.status !== 200) throw new Error(`cannot seed ${workflow_key}: ${answer.text}`);
}

async function imagesLoaded(driver) {
  await waitFor(
    () =>
      driver.executeScript(
        `const finished = (kind) => [...document.querySelectorAll('.gallery-card:not(.is-pending)[data-kind="' + kind + '"]')];
         return finished('image').every((card) => card.querySelector('img')?.complete && card.querySelector('img').naturalWidth > 0)
           && finished('video').every((card) => card.querySelector('video')?.readyState >= 2);`,
      ),
    { timeout: 30000, what: 'the result previews' },
  );
}

async function wizardThroughSteps(driver, environment, width) {
  const first = path.join(environment.dir, 'sunrise.png');
  writeFileSync(first, Buffer.from('\x89PNG'));
  await goTo(driver, '/workbench');
  await goTo(driver, '/workflows/all-in-one-first-last-frame-video');
  await waitForElement(driver, '.asset-slot-card');
  answerNextDialog(environment, 'open', first);
  await click(driver, '.asset-slot-card .button-secondary', '选择素材');
  await waitForElement(driver, '.asset-slot-note', 'sunrise.png');
  await click(driver, '.wizard-footer .button-primary', '下一步');
  await waitForElement(driver, '.wizard-card .message.error');
  await shoot(driver, 'wizard-step1', width);

  const last = path.join(environment.dir, 'sunset.png');
  writeFileSync(last, Buffer.from('\x89PNG'));
  answerNextDialog(environment, 'open', last);
  const buttons = await driver.findElements({ css: '.asset-slot-card .button-secondary' });
  await buttons[1].click();
  await waitForElement(driver, '.asset-slot-note', 'sunset.png');
  await click(driver, '.wizard-footer .button-primary', '下一步');
  await waitForElement(driver, '.wizard-card .step-chip.is-current', '2');
  await fillField(driver, '过渡描述', '晨光慢慢转为晚霞，镜头缓慢推进。');
  await shoot(driver, 'wizard-step2', width);

  await click(driver, '.wizard-footer .button-primary', '下一步');
  await waitForElement(driver, '.submit-card');
  await shoot(driver, 'wizard-step3', width);
}

async function main() {
  mkdirSync(out, { recursive: true });
  const environment = await startEnvironment();
  const { driver } = environment;
  try {
    await waitForElement(driver, '.auth-panel', null, { timeout: 20000 });
    await atWidths(driver, 'signin', pageWidths);
    await click(driver, '.auth-secondary-links .text-link-button', '返回登录');
    await waitForElement(driver, '.auth-form-header', '登录');
    await atWidths(driver, 'signin-login', pageWidths);

    const session = await signedInUser(userName);
    await signInWithSession(driver, session);
    await atWidths(driver, 'workbench', pageWidths, async () => {
      await goTo(driver, '/workbench');
      await driver.executeScript('document.querySelector(".canvas")?.scrollTo(0, 0); window.scrollTo(0, 0);');
    });
    await scrolledTo(driver, 'workbench-video', '#workflow-section-video', pageWidths);
    await scrolledTo(driver, 'workbench-digital-human', '#workflow-section-digital_human', pageWidths);
    for (const width of pageWidths) {
      await setViewport(driver, width, height);
      await wizardThroughSteps(driver, environment, width);
    }

    await goTo(driver, '/results');
    await atWidths(driver, 'gallery-empty', galleryWidths, () => waitForElement(driver, '.results-gallery-empty'));

    // Seeded in a running status, a task stays there until the gateway is told otherwise.
    for (const status of ['running', 'provisioning', 'running']) await seed('image_to_video', status);
    await atWidths(driver, 'gallery-running', galleryWidths, () =>
      waitForElement(driver, '.gallery-card.is-pending', null, { timeout: 10000 }),
    );

    await seed('text_to_image', 'succeeded', '海边灯塔 lighthouse，清晨薄雾，电影感光线');
    await seed('image_to_video', 'succeeded', '镜头缓慢推进，人物轻微转头');
    await seed('voice_clone_tts', 'succeeded');
    await seed('image_prompt_planner', 'succeeded');
    await seed('z_turbo_text_to_image', 'succeeded', '夜色中的未来都市');
    await atWidths(driver, 'gallery-results', galleryWidths, async () => {
      await waitFor(async () => (await driver.findElements({ css: '.gallery-card:not(.is-pending)' })).length >= 5, {
        timeout: 15000,
        what: 'the results on the wall',
      });
      await imagesLoaded(driver);
    });

    // The overlay of a finished card shows only on hover or keyboard focus.
    for (const width of galleryWidths) {
      await setViewport(driver, width, height);
      const card = await waitForElement(driver, '.gallery-card[data-kind="image"]');
      await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', card);
      await driver.actions().move({ origin: card }).perform();
      await shoot(driver, 'gallery-hover', width);
    }
    await driver.actions().move({ x: 0, y: 0 }).perform();

    await atWidths(driver, 'gallery-lightbox', galleryWidths, async () => {
      if (await driver.findElements({ css: '.gallery-lightbox' }).then((found) => found.length)) return;
      await click(driver, '.gallery-card[data-kind="image"]');
      await waitForElement(driver, '.gallery-lightbox img.gallery-lightbox-image', null, { timeout: 20000 });
      await sleep(300);
    });
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForGone(driver, '.gallery-lightbox');

    await atWidths(driver, 'gallery-lightbox-audio', galleryWidths, async () => {
      if (await driver.findElements({ css: '.gallery-lightbox' }).then((found) => found.length)) return;
      await click(driver, '.gallery-card[data-kind="audio"]');
      await waitForElement(driver, '.gallery-lightbox-audio-card', null, { timeout: 20000 });
      await sleep(300);
    });
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForGone(driver, '.gallery-lightbox');

    await atWidths(driver, 'gallery-delete', galleryWidths, async () => {
      if (await driver.findElements({ css: '.gallery-dialog-backdrop' }).then((found) => found.length)) return;
      const target = await waitForElement(driver, '.gallery-card[data-kind="image"]');
      await driver.actions().contextClick(target).perform();
      await waitForElement(driver, '.gallery-dialog');
    });
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForGone(driver, '.gallery-dialog-backdrop');

    // The library: a favourite, a search, selection mode, the bulk confirmation and the details.
    const favourite = await waitForElement(driver, '.gallery-card[data-kind="image"] + .gallery-card-favourite');
    await driver.executeScript('arguments[0].click()', favourite);
    const searchField = await waitForElement(driver, 'input[aria-label="搜索作品"]');
    // Typed in Latin letters: after a context click the automation drops characters it has no key for.
    await searchField.sendKeys('lighthouse');
    await atWidths(driver, 'library-search', pageWidths, () => imagesLoaded(driver));
    await driver.executeScript('arguments[0].select()', searchField);
    await searchField.sendKeys(Key.DELETE);
    await click(driver, '.library-manage', '批量管理');
    const choosable = await driver.findElements({ css: '.gallery-card[role="checkbox"]' });
    for (const card of choosable.slice(0, 2)) await card.click();
    await atWidths(driver, 'library-selection', pageWidths, () => imagesLoaded(driver));
    await click(driver, '.library-selection-button', '删除所选');
    await atWidths(driver, 'library-confirm', pageWidths, () => waitForElement(driver, '.gallery-dialog'));
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForGone(driver, '.gallery-dialog-backdrop');
    await click(driver, '.library-selection-button', '完成');
    await atWidths(driver, 'library-details', pageWidths, async () => {
      if (!(await driver.findElements({ css: '.gallery-lightbox' }).then((found) => found.length))) {
        await click(driver, '.gallery-card[data-kind="image"]');
        await waitForElement(driver, '.gallery-lightbox img.gallery-lightbox-image', null, { timeout: 20000 });
        await click(driver, '.gallery-lightbox-actions button', '创作详情');
      }
      await waitForElement(driver, '.gallery-lightbox-details h2', '创作详情');
      await sleep(300);
    });
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitForGone(driver, '.gallery-lightbox');

    // A few movements of every kind for the activity log.
    await gatewayCall('POST', '/api/v1/coupons/redeem', { token: session.access_token, body: { code: 'VT-WELCOME' } });
    for (const prompt of ['港口的黄昏', '[fail] 暴风雨']) {
      await gatewayCall('POST', '/api/v1/tasks', {
        token: session.access_token,
        body: { workflow_key: 'z_turbo_text_to_image', params: { prompt, width: '1024', height: '1024' }, asset_bindings: {} },
      });
    }
    const packages = (await gatewayCall('GET', '/api/v1/packages')).json;
    await gatewayCall('POST', '/api/v1/payments/orders', {
      token: session.access_token,
      body: { package_id: packages[0].id, payment_channel: 'alipay' },
    });
    await sleep(2000);
    await goTo(driver, '/tasks');
    await click(driver, '.activity-workbench-actions .button-primary', '刷新日志');
    await waitForElement(driver, '.activity-log-row');
    await sleep(1000);
    await atWidths(driver, 'activity', galleryWidths);
    await click(driver, '.activity-log-row .button-inline', '展开详情');
    await waitForElement(driver, '.activity-log-row-detail');
    await atWidths(driver, 'activity-expanded', galleryWidths);

    await goTo(driver, '/account');
    await atWidths(driver, 'account', galleryWidths, () => waitForElement(driver, '.account-stat-tile'));
    await scrolledTo(driver, 'account-packages', '.account-commerce-surface', galleryWidths);

    // The shell's status banner in each tone. No gateway state raises all of them on demand, so
    // copies of the banner's markup are put at the top of the content area for the picture only.
    await goTo(driver, '/workbench');
    await waitForElement(driver, '.workflow-section');
    await driver.executeScript(`
      const canvas = document.querySelector('.canvas');
      const tones = [
        ['warning', '发现桌面端新版本 1.3.3', '当前有 2 项创作进行中。为避免打断任务，客户端会在空闲后自动开始更新。', '立即更新'],
        ['danger', '支付页打开失败', '无法打开支付窗口，请稍后重试。', null],
        ['success', '更新 1.3.3 已准备完成', '客户端正在应用更新并自动重启。', null],
        ['default', '正在自动更新到 1.3.3', '正在下载桌面更新包...', null],
      ];
      for (const [tone, title, detail, action] of tones.reverse()) {
        const banner = document.createElement('div');
        banner.className = 'alert-banner tone-' + tone;
        banner.innerHTML = '<strong></strong><span></span>';
        banner.querySelector('strong').textContent = title;
        banner.querySelector('span').textContent = detail;
        if (action) {
          const row = document.createElement('div');
          row.className = 'inline-actions';
          row.innerHTML = '<button type="button" class="button-primary"></button>';
          row.querySelector('button').textContent = action;
          banner.append(row);
        }
        canvas.prepend(banner);
      }`);
    await atWidths(driver, 'banners', pageWidths);

    // The start-up card when the gateway cannot be reached.
    await stopGateway(environment);
    await driver.executeScript('window.location.reload()');
    await waitForElement(driver, '.boot-card .button-primary', '重新连接', { timeout: 30000 });
    await atWidths(driver, 'boot-unreachable', pageWidths);
  } finally {
    await stopEnvironment(environment);
  }
}

await main();
