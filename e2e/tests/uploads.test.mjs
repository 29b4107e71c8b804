import assert from 'node:assert/strict';
import { closeSync, ftruncateSync, openSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  answerNextDialog,
  dragUris,
  gatewayCall,
  hostProcesses,
  invoke,
  screenPointOf,
  signedInUser,
  startEnvironment,
  stopEnvironment,
  waitFor,
} from '../support/harness.mjs';
import { residentKiB } from '../support/processes.mjs';

// A real 1x1 PNG.
const pngBytes = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

const entryRoute = 'app://localhost/index.html#/workflows/all-in-one-image-to-video';
const slotKey = 'source_image';
const slotSelector = `[data-slot-key="${slotKey}"]`;

// What the slot card shows, read from its DOM.
async function slotView(driver) {
  return driver.executeScript(
    `const card = document.querySelector(arguments[0]);
     if (!card) return null;
     return {
       file: card.querySelector('.asset-slot-file').textContent,
       note: card.querySelector('.asset-slot-note').textContent,
       uploading: card.classList.contains('is-uploading'),
       progressBar: card.querySelector('[role=progressbar]') !== null,
       buttons: [...card.querySelectorAll('button')].map((button) => ({ text: button.textContent, disabled: button.disabled })),
       alerts: [...document.querySelectorAll('[role=alert]')].map((alert) => alert.textContent),
     };`,
    slotSelector,
  );
}

async function clickButton(driver, scope, text) {
  const buttons = await driver.findElements(By.css(`${scope} button`));
  for (const button of buttons) {
    if ((await button.getText()) === text) {
      await button.click();
      return;
    }
  }
  throw new Error(`no button "${text}" in ${scope}`);
}

function gatewayAssets(environment) {
  return readdirSync(path.join(environment.dir, 'gateway', 'assets'));
}

describe('uploads on the run page', () => {
  let environment;
  let driver;
  let user;

  before(async () => {
    environment = await startEnvironment();
    driver = environment.driver;
    await driver.manage().setTimeouts({ script: 30000 });
    user = await signedInUser('uploader');
    const { user_id, access_token, refresh_token } = user;
    const saved = await invoke(driver, 'save_auth_state', { state: { user_id, access_token, refresh_token } });
    assert.deepEqual(saved, { ok: true, value: null });
  });
  after(() => stopEnvironment(environment));

  async function openEntry() {
    await driver.get(entryRoute);
    await waitFor(async () => (await slotView(driver))?.file === '未选择', { what: 'the empty upload slot', timeout: 30000 });
  }

  it('uploads a PNG dropped on a slot card through the X server, and starts with it bound', async () => {
    await openEntry();
    const file = path.join(environment.dir, '海边 人像.png');
    writeFileSync(file, pngBytes);

    const card = await driver.findElement(By.css(slotSelector));
    const target = await screenPointOf(environment, card);
    await dragUris(environment, [pathToFileURL(file).href], target);

    const shown = await waitFor(async () => {
      const view = await slotView(driver);
      return view && !view.uploading && view.note === '海边 人像.png' ? view : null;
    }, { what: 'the dropped file to finish uploading', timeout: 20000 });
    assert.equal(shown.file, '海边 人像.png');
    assert.deepEqual(shown.alerts, []);

    await clickButton(driver, '.wizard-footer', '下一步');
    const prompt = await waitFor(async () => (await driver.findElements(By.css('.wizard-step textarea')))[0], {
      what: 'the prompt field',
    });
    await prompt.sendKeys('镜头缓慢推进，海风吹动头发');
    await clickButton(driver, '.wizard-footer', '下一步');
    await waitFor(async () => (await driver.findElements(By.css('.submit-card'))).length === 1, { what: 'the last step' });
    await clickButton(driver, '.submit-card', '开始生成');
    await waitFor(async () => (await driver.getCurrentUrl()).endsWith('#/results'), { what: 'the move to the results' });

    const tasks = await gatewayCall('GET', '/api/v1/tasks', { token: user.access_token });
    assert.equal(tasks.status, 200, tasks.text);
    assert.equal(tasks.json.length, 1);
    const bound = Object.values(tasks.json[0].asset_bindings);
    assert.equal(bound.length, 1, JSON.stringify(tasks.json[0].asset_bindings));
    const stored = readFileSync(path.join(environment.dir, 'gateway', 'assets', String(bound[0])));
    assert.deepEqual(stored, pngBytes, 'the gateway holds the dropped file byte for byte');
  });

  it('shows a 2 GiB upload progressing and cancels it back to the earlier file, with memory flat', async (t) => {
    await openEntry();
    const earlier = path.join(environment.dir, 'earlier.png');
    writeFileSync(earlier, pngBytes);
    answerNextDialog(environment, 'open', earlier);
    await clickButton(driver, slotSelector, '选择素材');
    const before = await waitFor(async () => {
      const view = await slotView(driver);
      return view && !view.uploading && view.note === 'earlier.png' ? view : null;
    }, { what: 'the earlier file to be bound' });
    const assetsBefore = gatewayAssets(environment);

    const huge = path.join(environment.dir, 'huge.png');
    const fd = openSync(huge, 'w');
    ftruncateSync(fd, 2 * 1024 ** 3);
    closeSync(fd);

    const processes = hostProcesses(environment);
    const memory = () => ({ host: residentKiB(processes.host), web: residentKiB(processes.web) });
    const idle = memory();

    answerNextDialog(environment, 'open', huge);
    await clickButton(driver, slotSelector, '选择素材');

    // Readings until the percentage has risen twice and a good part of the file has gone, so that
    // a host that held the file in memory would show it.
    const readings = [];
    let peak = idle;
    const started = Date.now();
    while (Date.now() - started < 20000) {
      const view = await slotView(driver);
      const now = memory();
      peak = { host: Math.max(peak.host, now.host), web: Math.max(peak.web, now.web) };
      if (view.uploading) {
        const match = /^加入中\.\.\. (\d+)%(?: · ([\d.]+ [KMG]?B\/s))?$/.exec(view.note);
        assert.ok(match || view.note === '加入中...', `progress line: ${view.note}`);
        assert.equal(view.file, 'huge.png');
        assert.deepEqual(view.alerts, []);
        if (match) readings.push({ at: Date.now() - started, percent: Number(match[1]), speed: match[2] ?? null });
      } else {
        assert.fail(`the upload ended before the cancel: ${JSON.stringify(view)}`);
      }
      const percents = [...new Set(readings.map((reading) => reading.percent))];
      if (percents.length >= 3 && percents.at(-1) >= 5) break;
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    const percents = readings.map((reading) => reading.percent);
    assert.ok(new Set(percents).size >= 2, `percentages seen: ${percents.join(', ')}`);
    assert.deepEqual(percents, [...percents].sort((a, b) => a - b), 'the percentage never goes back');
    assert.ok(readings.some((reading) => reading.speed !== null), 'the speed is shown');
    const sending = (await slotView(driver)).buttons;
    assert.deepEqual(sending, [{ text: '选择素材', disabled: true }, { text: '取消上传', disabled: false }]);

    const asked = Date.now();
    await clickButton(driver, slotSelector, '取消上传');
    const after = await waitFor(async () => {
      const view = await slotView(driver);
      return view && !view.uploading ? view : null;
    }, { what: 'the slot to leave the upload' });
    const settledMs = Date.now() - asked;
    assert.deepEqual(after, before, 'the slot shows what it showed before the choice');

    // The aborted body leaves nothing behind at the gateway.
    await waitFor(() => gatewayAssets(environment).every((name) => !name.startsWith('.upload-')), {
      what: 'the gateway to drop the partial upload',
    });
    assert.deepEqual(gatewayAssets(environment), assetsBefore);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(await slotView(driver), before, 'the host\'s late answer changes nothing');

    const last = readings.at(-1);
    const growth = { host: peak.host - idle.host, web: peak.web - idle.web };
    t.diagnostic(
      `progress ${percents.join('% ')}% over ${last.at} ms (${last.speed ?? 'no speed'}); cancel settled in ${settledMs} ms; ` +
        `VmRSS KiB idle host ${idle.host} web ${idle.web}, peak host ${peak.host} web ${peak.web}`,
    );
    // About 100 MB of the file has gone by now; a copy of it in either process would show.
    assert.ok(growth.host < 48 * 1024, `host grew by ${growth.host} KiB`);
    assert.ok(growth.web < 48 * 1024, `web process grew by ${growth.web} KiB`);
  });
});
