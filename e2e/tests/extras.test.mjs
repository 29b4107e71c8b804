// What people who create every day ask of the client, in the real host against
// the local gateway, with a fake notification service and file manager on the
// private session bus: pasting a copied image into a slot, a notification for
// a task that finished while another window had the focus, running a result
// again, showing a saved result in its folder, and walking the wall in the
// lightbox with the keys.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { after, before, beforeEach, describe, it } from 'node:test';
import { startDesktopServices } from '../support/desktop_services.mjs';
import {
  answerNextDialog,
  gatewayCall,
  holdClipboard,
  pressKeysInMainWindow,
  screenPointOf,
  signedInUser,
  startEnvironment,
  stopEnvironment,
  waitFor,
} from '../support/harness.mjs';
import {
  Key,
  click,
  fillField,
  find,
  goTo,
  route,
  signInWithSession,
  waitForElement,
  waitForGone,
  waitForRoute,
} from '../support/ui.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const userName = 'ren_extras';
const entry = 'multi-reference-image-edit';

describe('extras for people who create every day', () => {
  let environment;
  let driver;
  let session;
  let desktop;
  // The task started through the run page with a pasted image, which later cases run again.
  let pastedTask;

  const tasks = async () => {
    const list = await gatewayCall('GET', '/api/v1/tasks', { token: session.access_token });
    assert.equal(list.status, 200, list.text);
    return list.json;
  };
  const finished = async (id) =>
    waitFor(async () => {
      const task = (await tasks()).find((candidate) => candidate.id === id);
      return task && task.status === 'succeeded' ? task : null;
    }, { timeout: 30000, what: `task ${id} to succeed` });
  const card = (id) => `.results-gallery-wall .gallery-card[data-task-id="${id}"]`;
  const press = (...keys) => driver.actions().sendKeys(...keys).perform();
  // A right click of the real pointer, as a person makes it.
  const rightClick = async (element) => {
    const { x, y } = await screenPointOf(environment, element);
    await run('xdotool', ['mousemove', '--sync', x, y, 'click', '3'], { env: environment.env });
  };
  const currentStep = async () => (await find(driver, '.wizard-card .step-chip.is-current'))?.getText();
  const slotCard = (label) =>
    driver.executeScript(
      `return [...document.querySelectorAll('.asset-slot-card')].find((card) =>
         card.querySelector('strong')?.textContent === arguments[0]) ?? null;`,
      label,
    );
  // The image the lightbox shows is the same preview its card shows: both read one cache entry.
  // The lightbox keeps the address it opened with, which a card may since have swapped for the
  // lightbox's own fresh download: what it shows is named by its task.
  const lightboxShows = async (id) =>
    driver.executeScript(
      `const lightbox = document.querySelector('.gallery-lightbox');
       return lightbox?.dataset.taskId === arguments[0] && !!lightbox.querySelector('img.gallery-lightbox-image')?.getAttribute('src');`,
      id,
    );
  const waitForLightboxOn = (id) => waitFor(() => lightboxShows(id), { timeout: 20000, what: `the lightbox on ${id}` });
  const startTask = async () => {
    const before = new Set((await tasks()).map((task) => task.id));
    await click(driver, '.submit-card .button-primary', '开始生成');
    await waitForRoute(driver, '/results', { timeout: 20000 });
    return waitFor(async () => (await tasks()).find((task) => !before.has(task.id)), { what: 'the new task' });
  };

  before(async () => {
    environment = await startEnvironment({
      beforeHost: async (started) => {
        desktop = await startDesktopServices(started);
      },
    });
    driver = environment.driver;
    session = await signedInUser(userName);
    await signInWithSession(driver, session);
  });
  after(() => stopEnvironment(environment));
  beforeEach(async () => {
    for (let attempt = 0; attempt < 3 && (await find(driver, '.gallery-lightbox, .gallery-dialog-backdrop, .gallery-card-menu')); attempt += 1) {
      await press(Key.ESCAPE);
      await sleep(300);
    }
  });

  it('pastes a copied image into the first empty slot and a copied file into the focused slot, and uploads both', async () => {
    await goTo(driver, `/workflows/${entry}`);
    await waitForElement(driver, '.asset-slot-card strong', '主参考图');
    const noteOf = async (label) => (await (await slotCard(label)).findElement({ css: '.asset-slot-note' })).getText();
    const fileOf = async (label) => (await (await slotCard(label)).findElement({ css: '.asset-slot-file' })).getText();
    const pasteKeys = () => pressKeysInMainWindow(environment, 'ctrl+v');
    // The host writes a copied image under the runtime folder, or the cache folder without one.
    const temporaryFolders = [environment.env.XDG_RUNTIME_DIR, environment.env.XDG_CACHE_HOME].filter(Boolean);
    const temporaries = () =>
      temporaryFolders.flatMap((folder) =>
        existsSync(folder)
          ? readdirSync(folder, { recursive: true }).filter((name) => /clipboard\//.test(String(name)) && String(name).endsWith('.png'))
          : [],
      );

    // A copied file goes to the focused card, ahead of the first empty one, and stays where it is.
    const copied = path.join(environment.dir, 'pictures', '夜 港.webp');
    mkdirSync(path.dirname(copied), { recursive: true });
    writeFileSync(copied, Buffer.from('RIFF copied'));
    const files = await holdClipboard(environment, { uris: [pathToFileURL(copied).href] });
    try {
      await driver.executeScript('arguments[0].focus()', await slotCard('附加参考图 1'));
      await pasteKeys();
      await waitFor(async () => (await noteOf('附加参考图 1')).endsWith('.webp'), { timeout: 20000, what: 'the pasted file upload' });
    } finally {
      await files.stop();
    }
    assert.equal(await fileOf('附加参考图 1'), '夜 港.webp');
    assert.equal(await fileOf('主参考图'), '未选择');
    assert.ok(existsSync(copied), 'a copied file was removed');

    // A copied image with no file behind it goes to the first empty card through a temporary file.
    const image = await holdClipboard(environment, { image: [6, 4] });
    try {
      await driver.executeScript('document.activeElement?.blur()');
      await pasteKeys();
      await waitFor(async () => (await noteOf('主参考图')).endsWith('.png'), { timeout: 20000, what: 'the pasted image upload' });
    } finally {
      await image.stop();
    }
    await waitFor(() => temporaries().length === 0, { what: 'the temporary file to go' });
    assert.equal(await fileOf('附加参考图 2'), '未选择');
    assert.deepEqual(
      await driver.executeScript(`return [...document.querySelectorAll('.wizard-card .message.error')].map((m) => m.textContent)`),
      [],
    );

    await click(driver, '.wizard-footer .button-primary', '下一步');
    await waitFor(async () => (await currentStep()) === '2', { what: 'step 2' });
    await fillField(driver, '生成描述', 'keep the harbour, make it dusk');
    // The fast mode binds both references.
    const mode = await driver.executeScript(
      `return [...document.querySelectorAll('label.field')].find((label) =>
         label.firstElementChild?.textContent?.trim() === '生成质量')?.querySelector('select') ?? null;`,
    );
    await (await mode.findElement({ css: 'option[value="fast_fusion"]' })).click();
    await click(driver, '.wizard-footer .button-primary', '下一步');
    await waitFor(async () => (await currentStep()) === '3', { what: 'step 3' });
    pastedTask = await startTask();
    assert.deepEqual(Object.keys(pastedTask.asset_bindings).sort(), ['reference_image', 'source_image']);
    assert.notEqual(pastedTask.asset_bindings.reference_image, pastedTask.asset_bindings.source_image);
    await finished(pastedTask.id);
  });

  it('sends one notification for a task that finishes while another window has the focus, and its click opens the result', async () => {
    await goTo(driver, '/workbench');
    // The poll has seen the list: the task below is new to it.
    await sleep(6000);
    const before = desktop.notifications().length;
    await desktop.focusElsewhere();
    await waitFor(async () => !(await driver.executeScript('return document.hasFocus()')), {
      what: 'the host window to lose the focus',
    });
    const created = await gatewayCall('POST', '/api/v1/tasks', {
      token: session.access_token,
      body: {
        workflow_key: 'z_turbo_text_to_image',
        params: { prompt: '  harbour\n lights  ', width: '1024', height: '1024' },
        asset_bindings: {},
      },
    });
    assert.equal(created.status, 200, created.text);
    const task = created.json;
    await finished(task.id);
    const [notice] = await waitFor(async () => {
      const added = desktop.notifications().slice(before);
      return added.length > 0 ? added : null;
    }, { timeout: 30000, what: 'the notification' });
    assert.match(notice.summary, / · 已完成$/);
    assert.equal(notice.body, 'harbour lights');
    assert.deepEqual(notice.actions, ['default', '查看']);
    // Two more polls change nothing.
    await sleep(11000);
    assert.equal(desktop.notifications().length, before + 1, 'the task was announced more than once');

    desktop.activate(notice.id);
    await waitFor(() => driver.executeScript('return document.hasFocus()'), { what: 'the host window to come forward' });
    await waitForRoute(driver, '/results');
    await waitForElement(driver, '.gallery-lightbox[aria-label="图片高清预览"]', null, { timeout: 20000 });
    await waitForLightboxOn(task.id);
    assert.equal(await route(driver), '/results', 'the address still names the result');
    assert.equal(desktop.notifications().length, before + 1);
    await press(Key.ESCAPE);
    await waitForGone(driver, '.gallery-lightbox');
  });

  it('runs a result again with the same settings and assets from its lightbox', async () => {
    assert.ok(pastedTask, 'the paste case did not start its task');
    await goTo(driver, '/results');
    await click(driver, card(pastedTask.id));
    await waitForLightboxOn(pastedTask.id);
    await click(driver, '.gallery-lightbox-actions button', '再次生成');
    await waitForRoute(driver, `/workflows/${entry}`);
    await waitFor(async () => (await currentStep()) === '3', { what: 'the confirmation step' });
    const again = await startTask();
    assert.notEqual(again.id, pastedTask.id);
    assert.equal(again.workflow_key, pastedTask.workflow_key);
    assert.deepEqual(again.params_json, pastedTask.params_json);
    assert.deepEqual(again.asset_bindings, pastedTask.asset_bindings);
    await finished(again.id);
  });

  it('offers running again in the card menu only for a result this client started', async () => {
    const known = new Set((await tasks()).map((task) => task.id));
    const seeded = await gatewayCall('POST', '/admin/tasks/seed', {
      admin: true,
      body: { user: userName, count: 1, workflow_key: 'text_to_image' },
    });
    assert.equal(seeded.status, 200, seeded.text);
    const elsewhere = (await tasks()).find((task) => !known.has(task.id));
    assert.ok(elsewhere, 'no seeded result');
    await goTo(driver, '/results');
    await rightClick(await waitForElement(driver, card(elsewhere.id)));
    await waitForElement(driver, '.gallery-dialog-backdrop[aria-label="删除作品确认"]');
    assert.equal(await find(driver, '.gallery-card-menu'), null);
    await press(Key.ESCAPE);
    await waitForGone(driver, '.gallery-dialog-backdrop');

    await rightClick(await waitForElement(driver, card(pastedTask.id)));
    await waitForElement(driver, '.gallery-card-menu [role="menuitem"]', '再次生成');
    await click(driver, '.gallery-card-menu [role="menuitem"]', '删除作品');
    await waitForElement(driver, '.gallery-dialog-backdrop[aria-label="删除作品确认"]');
    await press(Key.ESCAPE);
    await waitForGone(driver, '.gallery-dialog-backdrop');
  });

  it('shows a saved result in its folder through the file manager', async () => {
    const folder = path.join(environment.dir, '我的 作品');
    mkdirSync(folder, { recursive: true });
    const target = path.join(folder, 'dusk harbour.png');
    await goTo(driver, '/results');
    await click(driver, card(pastedTask.id));
    await waitForLightboxOn(pastedTask.id);

    answerNextDialog(environment, 'save', null);
    await click(driver, '.gallery-lightbox-actions button', '另存为本地');
    await waitForElement(driver, '.gallery-lightbox-actions button', '另存为本地');
    await sleep(500);
    assert.equal(await find(driver, '.gallery-lightbox-notice'), null, 'a cancelled save left a notice');

    answerNextDialog(environment, 'save', target);
    await click(driver, '.gallery-lightbox-actions button', '另存为本地');
    await waitFor(() => existsSync(target), { timeout: 20000, what: 'the saved file' });
    const notice = await waitForElement(driver, '.gallery-lightbox-notice');
    assert.match(await notice.getText(), new RegExp(`已保存到 ${folder}`));
    const before = desktop.reveals().length;
    await click(driver, '.gallery-lightbox-notice button', '在文件夹中显示');
    const [reveal] = await waitFor(async () => {
      const added = desktop.reveals().slice(before);
      return added.length > 0 ? added : null;
    }, { what: 'the file manager to be asked' });
    assert.deepEqual(reveal, { method: 'ShowItems', uris: [pathToFileURL(target).href] });

    await press(Key.ESCAPE);
    await waitForGone(driver, '.gallery-lightbox');
    await click(driver, card(pastedTask.id));
    await waitForLightboxOn(pastedTask.id);
    assert.equal(await find(driver, '.gallery-lightbox-notice'), null, 'the notice outlived its lightbox');
  });

  it('walks the finished results of the wall with the arrow keys, Home and End, and the arrows on screen', async () => {
    await goTo(driver, '/results');
    await waitFor(async () => (await find(driver, '.gallery-card.is-pending')) === null, {
      timeout: 30000,
      what: 'every task to finish',
    });
    const order = await driver.executeScript(
      `return [...document.querySelectorAll('.results-gallery-wall .gallery-card')]
         .filter((card) => card.dataset.kind === 'image').map((card) => card.dataset.taskId);`,
    );
    assert.ok(order.length >= 4, `only ${order.length} results on the wall`);
    await click(driver, card(order[0]));
    await waitForLightboxOn(order[0]);

    await press(Key.ARROW_RIGHT);
    await waitForLightboxOn(order[1]);
    await press(Key.END);
    await waitForLightboxOn(order.at(-1));
    await press(Key.ARROW_RIGHT);
    await sleep(500);
    assert.equal(await lightboxShows(order.at(-1)), true, 'Right at the end moved');
    await press(Key.HOME);
    await waitForLightboxOn(order[0]);
    await press(Key.ARROW_LEFT);
    await sleep(500);
    assert.equal(await lightboxShows(order[0]), true, 'Left at the start moved');

    await click(driver, '.gallery-lightbox-nav-next');
    await waitForLightboxOn(order[1]);
    await click(driver, '.gallery-lightbox-nav-previous');
    await waitForLightboxOn(order[0]);
    await press(Key.ESCAPE);
    await waitForGone(driver, '.gallery-lightbox');
  });
});
