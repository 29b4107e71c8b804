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
    const file = path.join(environment.dir, 'beach 人像.png');
    writeFileSync(file, pngBytes);

    const card = await driver.findElement(By.css(slotSelector));
    const target = await screenPointOf(environment, card);
    await dragUris(environment, [pathToFileURL(file).href], target);

    const shown = await waitFor(async () => {
      const view = await slotView(driver);
      // The note gives the name the gateway stored, which is the upload's name reduced to ASCII.
      return view && !view.uploading && view.note === 'beach_.png' ? view : null;
    }, { what: 'the dropped file to finish uploading', timeout: 20000 });
    assert.equal(shown.file, 'beach 人像.png');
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
    // The address changes before the results page replaces the wizard.
    await waitFor(
      () => driver.executeScript(
        "return document.querySelector('.wizard-card') === null && document.querySelector('[class^=results-gallery]') !== null"),
      { what: 'the results page', timeout: 20000 },
    );

    const tasks = await gatewayCall('GET', '/api/v1/tasks', { token: user.access_token });
    assert.equal(tasks.status, 200, tasks.text);
    assert.equal(tasks.json.length, 1);
    const bound = Object.values(tasks.json[0].asset_bindings);
    assert.equal(bound.length, 1, JSON.stringify(tasks.json[0].asset_bindings));
    const stored = readFileSync(path.join(environment.dir, 'gateway', 'assets', String(bound[0])));
    assert.deepEqual(stored, pngBytes, 'the gateway holds the dropped file byte for byte');
  });

  it('refuses drops that carry no usable file, and leaves the slot as it was', async () => {
    const notes = path.join(environment.dir, 'notes.txt');
    writeFileSync(notes, 'not an image');
    const photo = path.join(environment.dir, 'aside.png');
    writeFileSync(photo, pngBytes);
    const cases = [
      { name: 'a text file on the card', uris: [pathToFileURL(notes).href], on: slotSelector,
        alerts: ['请上传 .png / .jpg / .jpeg / .webp 格式的文件。'] },
      { name: 'only a web address on the card', uris: ['https://example.com/picture.png'], on: slotSelector,
        alerts: ['当前环境无法直接读取拖入文件路径，请改用选择素材。'] },
      { name: 'a PNG beside the cards', uris: [pathToFileURL(photo).href], on: '.wizard-header', alerts: [] },
    ];
    const assetsBefore = gatewayAssets(environment);
    for (const { name, uris, on, alerts } of cases) {
      await openEntry();
      const empty = await slotView(driver);
      const target = await screenPointOf(environment, await driver.findElement(By.css(on)));
      await dragUris(environment, uris, target);
      // The host reports a drop within a turn of its main loop; give a wrong answer time to show.
      const settled = await waitFor(async () => {
        const view = await slotView(driver);
        return view.alerts.length >= alerts.length ? view : null;
      }, { what: `the answer to ${name}` });
      await new Promise((resolve) => setTimeout(resolve, 700));
      const view = await slotView(driver);
      assert.deepEqual(view, settled, `${name}: the page changed after the drop settled`);
      assert.deepEqual(view, { ...empty, alerts }, name);
      assert.equal(await driver.getCurrentUrl(), entryRoute, `${name}: the page stays`);
    }
    assert.deepEqual(gatewayAssets(environment), assetsBefore, 'nothing reached the gateway');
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
    await waitFor(async () => (await slotView(driver)).uploading, { what: 'the upload to start' });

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
