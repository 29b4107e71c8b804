// What a user made and what it cost, in the real host against the local
// gateway: the results wall and its lightbox, saving and deleting a result, a
// failed task's refund in the activity log, a coupon, and buying credits
// through the payment window.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, beforeEach, describe, it } from 'node:test';
import {
  answerNextDialog,
  dialogRequests,
  gatewayCall,
  gatewayLog,
  gatewayUrl,
  invoke,
  signedInUser,
  within,
  startEnvironment,
  stopEnvironment,
  waitFor,
} from '../support/harness.mjs';
import {
  Key,
  click,
  find,
  goTo,
  sidebarBalance,
  signInWithSession,
  waitForElement,
  waitForGone,
} from '../support/ui.mjs';

const run = promisify(execFile);
const userName = 'mei_results';

describe('results, activity and account', () => {
  let environment;
  let driver;
  let session;
  const seeded = new Map();

  const tasks = async () => {
    const list = await gatewayCall('GET', '/api/v1/tasks', { token: session.access_token });
    assert.equal(list.status, 200, list.text);
    return list.json;
  };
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

  before(async () => {
    environment = await startEnvironment();
    driver = environment.driver;
    session = await signedInUser(userName);
    // The video plays on its card through every case, as it would for a user.
    for (const key of ['voice_clone_tts', 'image_to_video', 'text_to_image']) seeded.set(key, await seed(key));
    await signInWithSession(driver, session);
  });
  after(() => stopEnvironment(environment));
  // A case that failed with the lightbox or the delete dialog open leaves it to the next one.
  beforeEach(async () => {
    for (let attempt = 0; attempt < 3 && (await find(driver, '.gallery-lightbox, .gallery-dialog-backdrop')); attempt += 1) {
      const open = await find(driver, '.gallery-dialog-backdrop') ? '.gallery-dialog-backdrop' : '.gallery-lightbox';
      await pressEscape();
      await waitForGone(driver, open, null, { timeout: 3000 }).catch(() => {});
    }
  });

  // Opens the task's card and waits for its lightbox, named by the result kind.
  const openLightbox = async (task, label) => {
    await goTo(driver, '/results');
    await click(driver, card(task.id));
    const lightbox = await waitForElement(driver, `.gallery-lightbox[aria-label="${label}"]`, null, { timeout: 20000 });
    const title = await driver.executeScript(
      'return arguments[0].querySelector(".gallery-lightbox-copy strong").textContent',
      lightbox,
    );
    assert.equal(title, await driver.executeScript(
      'return document.querySelector(arguments[0]).querySelector(".gallery-card-copy strong").textContent',
      card(task.id),
    ));
    return lightbox;
  };
  const closeLightbox = async () => {
    await pressEscape();
    await waitForGone(driver, '.gallery-lightbox');
  };

  // Plays on: ready to play, its time advancing, not paused. `player` is an element, or a selector
  // looked up afresh each time for a player the page may replace.
  const assertPlaying = async (player, what) => {
    const state = () =>
      within(
        driver.executeScript(
          `const media = typeof arguments[0] === 'string' ? document.querySelector(arguments[0]) : arguments[0];
           return { ready: media.readyState, time: media.currentTime, paused: media.paused, error: media.error && media.error.code };`,
          player,
        ),
        10000,
        `the ${what} player`,
      );
    const first = await waitFor(async () => {
      const now = await state();
      assert.equal(now.error, null, `the ${what} cannot be played`);
      return now.ready >= 2 && now.time > 0 ? now : null;
    }, { timeout: 20000, what: `the ${what} to play` });
    const later = await waitFor(async () => {
      const now = await state();
      return now.time > first.time ? now : null;
    }, { timeout: 5000, what: `the ${what} to go on playing` });
    assert.equal(later.paused, false);
  };

  it('opens an image result in the lightbox and zooms it', async () => {
    const lightbox = await openLightbox(seeded.get('text_to_image'), '图片高清预览');
    const image = await lightbox.findElement({ css: 'img.gallery-lightbox-image' });
    await waitFor(() => driver.executeScript('return arguments[0].complete && arguments[0].naturalWidth > 0', image), {
      what: 'the image to load',
    });
    const zoom = () => lightbox.findElement({ css: '.gallery-lightbox-zoom-value' }).then((value) => value.getText());
    assert.equal(await zoom(), '100%');
    await click(driver, '.gallery-lightbox-zoom button', '放大');
    assert.equal(await zoom(), '125%');
    const [natural, shown] = await driver.executeScript(
      'return [arguments[0].naturalWidth, arguments[0].getBoundingClientRect().width]',
      image,
    );
    assert.equal(shown, natural * 1.25);
    await click(driver, '.gallery-lightbox-zoom button', '还原');
    assert.equal(await zoom(), '100%');
    await closeLightbox();
  });

  it('opens an audio result in the lightbox and plays it', async () => {
    const lightbox = await openLightbox(seeded.get('voice_clone_tts'), '音频大屏预览');
    const player = await lightbox.findElement({ css: 'audio.gallery-lightbox-audio-player' });
    // The player waits for the user's play; the test plays it as its control would.
    const started = await within(
      driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         arguments[0].play().then(() => done('playing'), (error) => done(String(error)));`,
        player,
      ),
      15000,
      'the audio to start',
    );
    assert.equal(started, 'playing');
    await assertPlaying(player, 'audio result');
    await closeLightbox();
  });

  it('saves a result where the save dialog says, byte for byte as the gateway holds it', async () => {
    const task = seeded.get('text_to_image');
    const [listed] = (await tasks()).filter((candidate) => candidate.id === task.id);
    const folder = path.join(environment.dir, '保存 结果');
    mkdirSync(folder, { recursive: true });
    const target = path.join(folder, '灯塔.png');
    // The save dialog opens in the download folder chosen on the account page.
    await goTo(driver, '/account');
    answerNextDialog(environment, 'folder', folder);
    await click(driver, '.account-download-dir .button-secondary', '更改文件夹');
    await waitForElement(driver, '.account-download-dir-path', folder);

    await goTo(driver, '/results');
    await click(driver, card(task.id));
    await waitForElement(driver, '.gallery-lightbox img.gallery-lightbox-image', null, { timeout: 20000 });

    answerNextDialog(environment, 'save', target);
    await click(driver, '.gallery-lightbox-actions button', '另存为本地');
    await waitFor(() => existsSync(target), { timeout: 20000, what: 'the saved file' });
    await waitForElement(driver, '.gallery-lightbox-actions button', '另存为本地');

    const artifact = await fetch(`${gatewayUrl}/api/v1/tasks/${task.id}/artifact`, {
      headers: { Authorization: `Bearer ${session.access_token}` },
    });
    const held = Buffer.from(await artifact.arrayBuffer());
    assert.ok(held.length > 0);
    assert.equal(Buffer.compare(readFileSync(target), held), 0, 'the saved file differs from the result');
    const request = dialogRequests(environment).filter((entry) => entry.kind === 'save').at(-1);
    assert.equal(request.initial_name, listed.result_asset.file_name);
    assert.equal(request.start_folder, folder);

    // A cancelled dialog shows nothing and leaves the button ready.
    answerNextDialog(environment, 'save', null);
    await click(driver, '.gallery-lightbox-actions button', '另存为本地');
    await waitForElement(driver, '.gallery-lightbox-actions button', '另存为本地');
    assert.equal(await find(driver, '.gallery-page-shell .message.error'), null);
    await pressEscape();
    await waitForGone(driver, '.gallery-lightbox');
  });

  it('deletes a result through the fallback routes and takes its card off at once', async () => {
    const task = await seed('text_to_image', { prompt: 'to be deleted' });
    const mode = await gatewayCall('POST', '/admin/task-deletion', {
      admin: true,
      body: { mode: 'fallback', missing: 'delete' },
    });
    assert.equal(mode.status, 200, mode.text);
    try {
      await goTo(driver, '/results');
      const target = await waitForElement(driver, card(task.id), null, { timeout: 10000 });
      await driver.actions().contextClick(target).perform();
      const dialog = await waitForElement(driver, '.gallery-dialog-backdrop[aria-label="删除作品确认"]');
      assert.equal(await (await dialog.findElement({ css: 'h2' })).getText(), '确认删除这份作品？');
      assert.match(await (await dialog.findElement({ css: '.gallery-dialog-eyebrow' })).getText(), /危险操作/i);

      await click(driver, '.gallery-dialog-button-danger', '删除作品');
      const started = Date.now();
      await waitForGone(driver, card(task.id), null, { timeout: 4000 });
      assert.ok(Date.now() - started < 4000, 'the card waited for the next poll');
      assert.equal(await find(driver, '.gallery-dialog-backdrop'), null);
      assert.equal(await find(driver, '.gallery-page-shell .message.error'), null);
      assert.equal((await tasks()).some((candidate) => candidate.id === task.id), false);

      const log = gatewayLog(environment);
      assert.match(log, new RegExp(`DELETE /api/v1/tasks/${task.id} 405`));
      assert.match(log, new RegExp(`POST /api/v1/tasks/${task.id}/delete 404`));
      assert.match(log, new RegExp(`POST /api/v1/tasks/${task.id}/remove 2\\d\\d`));
    } finally {
      await gatewayCall('POST', '/admin/task-deletion', { admin: true, body: { mode: 'normal' } });
    }
  });

  it('keeps the wall current through the host\'s reading of the task list: a task that finishes shows its picture, and the page never fetches the list itself', async () => {
    await goTo(driver, '/results');
    await waitForElement(driver, '.results-gallery-wall', null, { timeout: 10000 });
    // Counts the list requests the page sends itself and those it hands a worker.
    const listGets = () => gatewayLog(environment).match(/^GET \/api\/v1\/tasks 200 /gm)?.length ?? 0;
    const getsBefore = listGets();
    await driver.executeScript(`
      const seen = { page: 0, worker: 0 };
      window.__taskListRequests = seen;
      const isList = (url) => /\\/api\\/v1\\/tasks$/.test(url);
      const fetchBefore = window.fetch;
      window.fetch = function (input, init) {
        const url = String(input instanceof Request ? input.url : input);
        if (((init && init.method) || 'GET') === 'GET' && isList(url)) seen.page += 1;
        return fetchBefore.apply(this, arguments);
      };
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function (message) {
        if (message && typeof message.gatewayUrl === 'string') seen.worker += 1;
        return post.apply(this, arguments);
      };`);
    // A running task stays so until moved on: the gateway's scheduler takes only queued ones.
    const task = await seed('text_to_image', { status: 'running', prompt: 'finished while the wall is open' });
    await waitForElement(driver, `${card(task.id)}.is-pending`, null, { timeout: 15000 });
    const moved = await gatewayCall('POST', `/admin/tasks/${task.id}/status`, { admin: true, body: { status: 'succeeded' } });
    assert.ok(moved.status < 300, moved.text);
    await waitForElement(driver, `${card(task.id)} img.gallery-card-image`, null, { timeout: 15000 });
    const requests = await driver.executeScript('return window.__taskListRequests');
    // The host polled the list for the page: the running task's arrival and its finish.
    assert.ok(listGets() >= getsBefore + 2, `${listGets() - getsBefore} polls of the list`);
    assert.deepEqual({ page: requests.page, worker: requests.worker }, { page: 0, worker: 0 });
  });

  it('follows change after change of the list the host watches, and the host stays up', async () => {
    await goTo(driver, '/results');
    const task = await seed('text_to_image', { status: 'running', prompt: 'watched through several changes' });
    await waitForElement(driver, `${card(task.id)}.is-pending`, null, { timeout: 15000 });
    for (const [status, shown] of [['provisioning', '准备中'], ['running', '生成中'], ['provisioning', '准备中'], ['running', '生成中']]) {
      const moved = await gatewayCall('POST', `/admin/tasks/${task.id}/status`, { admin: true, body: { status } });
      assert.ok(moved.status < 300, moved.text);
      await waitForElement(driver, `${card(task.id)} .gallery-card-loading-status`, shown, { timeout: 15000 });
    }
    const finished = await gatewayCall('POST', `/admin/tasks/${task.id}/status`, { admin: true, body: { status: 'succeeded' } });
    assert.ok(finished.status < 300, finished.text);
    await waitForElement(driver, `${card(task.id)} img.gallery-card-image`, null, { timeout: 15000 });
    assert.equal((await invoke(driver, 'get_client_version', {})).ok, true);
  });

  it('keeps a failed task off the wall and shows its refund in the activity log', async () => {
    await goTo(driver, '/results');
    const before = await sidebarBalance(driver);
    const created = await gatewayCall('POST', '/api/v1/tasks', {
      token: session.access_token,
      body: {
        workflow_key: 'z_turbo_text_to_image',
        params: { prompt: '[fail] stormy sea', width: '1024', height: '1024' },
        asset_bindings: {},
      },
    });
    assert.equal(created.status, 200, created.text);
    const task = created.json;
    const finishedCards = [];
    const watch = async () => {
      const shown = await find(driver, card(task.id));
      if (shown && !(await shown.getAttribute('class')).includes('is-pending')) finishedCards.push(Date.now());
      return shown;
    };
    await waitFor(async () => {
      await watch();
      return (await tasks()).find((candidate) => candidate.id === task.id)?.status === 'failed';
    }, { what: 'the task to fail' });
    // Two polls of the task list by the page after the failure, read from the gateway's log.
    const polls = () => gatewayLog(environment).match(/^GET \/api\/v1\/tasks 200 /gm)?.length ?? 0;
    const seen = polls();
    const shownAfterFailure = [];
    await waitFor(async () => {
      if (await watch()) shownAfterFailure.push(Date.now());
      return polls() >= seen + 2;
    }, { timeout: 15000, interval: 250, what: 'two polls of the task list' });
    if (await watch()) shownAfterFailure.push(Date.now());
    assert.deepEqual(shownAfterFailure, [], 'the failed task is on the wall');
    assert.deepEqual(finishedCards, [], 'the failed task showed as a finished card');

    await goTo(driver, '/tasks');
    await click(driver, '.activity-workbench-actions .button-primary', '刷新日志');
    const rowFor = (title) =>
      driver.executeScript(
        `return [...document.querySelectorAll('.activity-log-row')].map((row) => ({
           tone: [...row.classList].find((name) => name.startsWith('activity-log-row-')),
           cells: [...row.querySelectorAll('.activity-log-cell')].map((cell) => cell.innerText.trim().split(/\\n+/)),
         })).find((row) => row.cells[2][0] === arguments[0] && row.cells[1][1] === arguments[1]) ?? null;`,
        title,
        `任务 ${task.id}`,
      );
    const refund = await waitFor(() => rowFor('任务返还'), { what: 'the refund row' });
    assert.equal(refund.tone, 'activity-log-row-success');
    assert.equal(refund.cells[3][0], `+${task.credit_cost}`);
    const charge = await rowFor('任务扣减');
    assert.ok(charge, 'the charge row is missing');
    assert.equal(charge.tone, 'activity-log-row-danger');
    assert.deepEqual(charge.cells[3], [`-${task.credit_cost}`, '任务失败，积分已返还']);
    await waitFor(async () => (await sidebarBalance(driver)) === before, { what: 'the refunded balance' });
  });

  it('redeems a coupon and shows the new balance in the sidebar and on the account page', async () => {
    await goTo(driver, '/account');
    const tile = async () =>
      Number(
        await driver.executeScript(
          `return [...document.querySelectorAll('.account-stat-tile')]
             .find((tile) => tile.querySelector('span')?.textContent === '当前积分')?.querySelector('strong')?.textContent;`,
        ),
      );
    await waitForElement(driver, '.account-stat-tile');
    const before = await sidebarBalance(driver);
    assert.equal(await tile(), before);

    const input = await waitForElement(driver, '.coupon-redeem-form input');
    await input.sendKeys('vt-nothing');
    assert.equal(await input.getAttribute('value'), 'VT-NOTHING');
    await click(driver, '.coupon-redeem-form button', '兑换');
    await waitForElement(driver, '.coupon-redeem-message', '优惠码无效，请检查后重试。');
    assert.equal(await input.getAttribute('value'), 'VT-NOTHING', 'a refused code was cleared');

    await input.clear();
    await input.sendKeys('vt-welcome');
    await click(driver, '.coupon-redeem-form button', '兑换');
    await waitForElement(driver, '.coupon-redeem-message', '兑换成功，积分已自动到账。', { timeout: 10000 });
    assert.equal(await input.getAttribute('value'), '');
    assert.equal(await sidebarBalance(driver), before + 50);
    assert.equal(await tile(), before + 50);
  });

  it('buys a package through the payment window, which has no bridge, and the order check brings the credits', async () => {
    await goTo(driver, '/account');
    const mainHandle = await driver.getWindowHandle();
    const packages = (await gatewayCall('GET', '/api/v1/packages')).json
      .filter((pack) => pack.is_enabled)
      .sort((a, b) => a.sort_order - b.sort_order);
    const pack = packages[0];
    const credits = pack.credits + pack.bonus_credits;
    const before = await sidebarBalance(driver);
    // The single order check waits while the user pays, so only it can bring the credits.
    const fault = await gatewayCall('POST', '/admin/faults', {
      admin: true,
      body: { path: '/api/v1/payments/orders/*', method: 'GET', delay_ms: 9000 },
    });
    assert.equal(fault.status, 200, fault.text);

    await click(driver, '.package-grid .package-card .button-primary', '购买');
    const paymentHandle = await waitFor(
      async () => (await driver.getAllWindowHandles()).find((handle) => handle !== mainHandle),
      { what: 'the payment window' },
    );
    const orders = await gatewayCall('GET', '/api/v1/payments/orders', { token: session.access_token });
    const order = orders.json.find((candidate) => candidate.status === 'pending');
    assert.ok(order, 'no pending order at the gateway');
    const labels = await invoke(driver, 'shell:window_labels', {});
    assert.deepEqual(labels.value.sort(), ['main', `payment-${order.id}`]);

    const { stdout } = await run('xdotool', ['search', '--name', '^支付订单$'], { env: environment.env });
    const windowId = stdout.trim().split('\n')[0];
    assert.ok(windowId, 'no window titled 支付订单');
    const geometry = (await run('xdotool', ['getwindowgeometry', windowId], { env: environment.env })).stdout;
    assert.match(geometry, /Geometry: 1120x860/);

    await driver.switchTo().window(paymentHandle);
    await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete', {
      what: 'the payment page',
    });
    assert.match(await driver.getCurrentUrl(), new RegExp(`^${gatewayUrl}/pay/${order.id}\\?t=`));
    const reach = await driver.executeScript(
      'return { bridge: typeof window.__VANTOREL__, channel: typeof window.webkit?.messageHandlers?.vantorel }',
    );
    assert.deepEqual(reach, { bridge: 'undefined', channel: 'undefined' });
    await click(driver, 'button.pay', '确认支付');
    await waitForElement(driver, 'h1', '支付成功');

    await driver.switchTo().window(mainHandle);
    assert.equal(await sidebarBalance(driver), before, 'credits arrived before the order check answered');
    await waitFor(async () => (await sidebarBalance(driver)) === before + credits, {
      timeout: 20000,
      what: 'the bought credits in the sidebar',
    });

    await driver.switchTo().window(paymentHandle);
    await driver.close();
    await driver.switchTo().window(mainHandle);
    assert.deepEqual((await invoke(driver, 'shell:window_labels', {})).value, ['main']);
    await goTo(driver, '/tasks');
    await waitForElement(driver, '.activity-log-row .activity-log-cell-main strong', '充值到账');
  });

  it('loops a video result on its card and plays it in the lightbox, where it starts by itself', async () => {
    const task = seeded.get('image_to_video');
    await goTo(driver, '/results');
    // The preview is looked up each time: a new load of the file gives the card a new player.
    const preview = `${card(task.id)} video.gallery-card-video`;
    await waitForElement(driver, preview, null, { timeout: 20000 });
    assert.equal(await driver.executeScript('return document.querySelector(arguments[0]).muted', preview), true);
    await assertPlaying(preview, 'card preview');
    // The clip lasts two seconds: a preview that loops reaches its end and plays on.
    await driver.executeScript(
      `window.__previewEnds = 0;
       document.addEventListener('ended', (event) => {
         if (event.target.matches(arguments[0])) window.__previewEnds += 1;
       }, true);`,
      preview,
    );
    await waitFor(
      () => within(driver.executeScript('return window.__previewEnds > 0'), 10000, 'the card preview'),
      { timeout: 10000, what: 'the card preview to reach its end' },
    );
    await assertPlaying(preview, 'card preview');
    await within(openLightbox(task, '视频大屏预览'), 30000, 'the video lightbox');
    // The clip lasts two seconds, so the ranges it played tell whether it started by itself,
    // however late the test looks; nothing here calls play(). The player is looked up each time:
    // the lightbox's own load of the file gives it a new address, and with it a new player.
    const state = () =>
      within(
        driver.executeScript(
          `const media = document.querySelector('.gallery-lightbox video.gallery-lightbox-media');
           if (!media) return { missing: true };
           let played = 0;
           for (let i = 0; i < media.played.length; i += 1) played += media.played.end(i) - media.played.start(i);
           return { played, ended: media.ended, muted: media.muted, error: media.error && media.error.code };`,
        ),
        10000,
        'the video result player',
      );
    const ended = await waitFor(async () => {
      const now = await state();
      assert.equal(now.missing, undefined, 'the lightbox lost its player');
      assert.equal(now.error, null, 'the video result cannot be played');
      return now.ended ? now : null;
    }, { timeout: 20000, what: 'the video result to play to its end' });
    assert.ok(ended.played > 1.5, `the video result played ${ended.played} s of 2`);
    assert.equal(ended.muted, false, 'the video result plays without its sound');
    await within(closeLightbox(), 15000, 'the lightbox to close');
    await assertPlaying(preview, 'card preview');
  });
});

// The watched list answers the page seconds after each call, again and again, with quiet spells
// between: a wall of a thousand results changed between polls keeps the host up and the wall current.
describe('a wall of a thousand results, changed between polls', () => {
  let environment;

  before(async () => {
    environment = await startEnvironment();
  });
  after(() => stopEnvironment(environment));

  it('shows each change the host watched for, and the host stays up', async () => {
    const { driver } = environment;
    const name = 'mei_thousand';
    const session = await signedInUser(name);
    const seeded = await gatewayCall('POST', '/admin/tasks/seed', { admin: true, body: { user: name, count: 1000, status: 'succeeded' } });
    assert.equal(seeded.status, 200, seeded.text);
    const ids = (await gatewayCall('GET', '/api/v1/tasks', { token: session.access_token })).json.map((task) => task.id);
    await signInWithSession(driver, session);
    await goTo(driver, '/results');
    await waitForElement(driver, `.results-gallery-wall .gallery-card[data-task-id="${ids[0]}"]`, null, { timeout: 30000 });
    const polls = () => gatewayLog(environment).match(/^GET \/api\/v1\/tasks 200 /gm)?.length ?? 0;
    for (const id of ids.slice(4, 8)) {
      const date = `.results-gallery-wall .gallery-card[data-task-id="${id}"] .gallery-card-date`;
      const before = await driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', date);
      // Just after a poll, so the change waits a whole interval for the next.
      const seen = polls();
      await waitFor(() => polls() > seen, { timeout: 15000, interval: 20, what: 'a poll of the list' });
      await new Promise((resolve) => setTimeout(resolve, 1100));
      const moved = await gatewayCall('POST', `/admin/tasks/${id}/status`, { admin: true, body: { status: 'succeeded' } });
      assert.ok(moved.status < 300, moved.text);
      await waitFor(
        () => driver.executeScript('const shown = document.querySelector(arguments[0]); return shown !== null && shown.textContent !== arguments[1];', date, before),
        { timeout: 15000, what: `the new time of ${id}` },
      );
    }
    assert.equal((await invoke(driver, 'get_client_version', {})).ok, true);
  });
});
