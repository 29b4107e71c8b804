import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, it } from 'node:test';
import { invoke, startEnvironment, stopEnvironment, waitFor } from '../support/harness.mjs';

describe('host shell', () => {
  let environment;
  let driver;

  before(async () => {
    environment = await startEnvironment({ gateway: false });
    driver = environment.driver;
  });
  after(() => stopEnvironment(environment));

  it('opens the main window maximized and titles it with the client version', async () => {
    await waitFor(async () => (await driver.getTitle()) === 'Vantorel 1.3.2', { what: 'the versioned title' });
    const rect = await driver.manage().window().getRect();
    assert.ok(rect.width > 1460 && rect.height > 960, `window is ${rect.width}x${rect.height}`);
  });

  it('answers any front-end route with the entry document', async () => {
    await driver.get('app://localhost/results');
    await waitFor(async () => (await driver.getTitle()).startsWith('Vantorel'), { what: 'the entry document' });
    const shape = await driver.executeScript(
      `return { lang: document.documentElement.lang, root: !!document.getElementById('root'),
                scripts: document.querySelectorAll('script[type=module]').length }`,
    );
    assert.deepEqual(shape, { lang: 'zh-CN', root: true, scripts: 1 });
    await driver.get('app://localhost/index.html');
  });

  it('carries commands over the bridge and answers with exact texts', async () => {
    const cases = [
      ['get_client_version', {}, { ok: true, value: '1.3.2' }],
      ['Get_Client_Version', {}, { ok: false, error: 'command Get_Client_Version not found' }],
      ['save_auth_state', { state: { access_token: 'a', refresh_token: 'r' } },
        { ok: false, error: 'invalid args `state` for command `save_auth_state`: missing field `user_id`' }],
      ['read_local_file', { path: 5 },
        { ok: false, error: 'invalid args `path` for command `read_local_file`: invalid type: integer `5`, expected a string' }],
      ['save_download_file', { fileName: 'a.png', bytes: [1, 256] },
        { ok: false, error: 'invalid args `bytes` for command `save_download_file`: invalid value: integer `256`, expected u8' }],
      ['pick_file', { title: 'x' },
        { ok: false, error: 'invalid args `accept` for command `pick_file`: missing field `accept`' }],
    ];
    for (const [command, args, expected] of cases) {
      assert.deepEqual(await invoke(driver, command, args), expected, command);
    }
  });

  it('rejects arguments that cannot be sent with a text and keeps answering', async () => {
    const rejection = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const args = {};
      args.self = args;
      window.__VANTOREL__.invoke('open_path', args).then(
        () => done({ settled: 'resolved' }),
        (error) => done({ settled: 'rejected', type: typeof error }));`);
    assert.deepEqual(rejection, { settled: 'rejected', type: 'string' });
    assert.deepEqual(await invoke(driver, 'shell:download_and_install', { version: '9.9.9' }), {
      ok: false,
      error: 'no update to version 9.9.9 was offered; check for updates first',
    });
    assert.deepEqual(await invoke(driver, 'get_client_version', {}), { ok: true, value: '1.3.2' });
  });

  it('keeps the bridge frozen and out of reach of other windows', async () => {
    const frozen = await driver.executeScript(`
      const bridge = window.__VANTOREL__;
      try { window.__VANTOREL__ = null; } catch {}
      try { bridge.invoke = null; } catch {}
      return Object.isFrozen(bridge) && window.__VANTOREL__ === bridge && typeof bridge.invoke === 'function';`);
    assert.equal(frozen, true);

    const mainHandle = await driver.getWindowHandle();
    const created = await invoke(driver, 'shell:create_window', {
      label: 'payment-e2e', url: 'http://127.0.0.1:9/', title: '支付', width: 600, height: 500, center: true,
    });
    assert.deepEqual(created, { ok: true, value: null });
    const labels = await invoke(driver, 'shell:window_labels', {});
    assert.deepEqual(labels.value.sort(), ['main', 'payment-e2e']);

    const other = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => h !== mainHandle), {
      what: 'the second window',
    });
    await driver.switchTo().window(other);
    await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete');
    const reach = await driver.executeScript(
      `return { bridge: typeof window.__VANTOREL__, channel: typeof window.webkit?.messageHandlers?.vantorel }`,
    );
    assert.deepEqual(reach, { bridge: 'undefined', channel: 'undefined' });
    await driver.switchTo().window(mainHandle);
    assert.deepEqual(await invoke(driver, 'shell:close_window', { label: 'payment-e2e' }), { ok: true, value: null });
    assert.deepEqual((await invoke(driver, 'shell:window_labels', {})).value, ['main']);
  });

  it('refuses a frame of another origin', async () => {
    let hits = 0;
    const server = http.createServer((request, response) => {
      hits += 1;
      response.end('<p>elsewhere</p>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const { port } = server.address();
      const state = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const frame = document.createElement('iframe');
        frame.src = 'http://127.0.0.1:${port}/';
        document.body.appendChild(frame);
        setTimeout(() => {
          let href;
          try { href = frame.contentWindow.location.href; } catch (error) { href = 'cross-origin'; }
          frame.remove();
          done(href);
        }, 1500);`);
      assert.notEqual(state, 'cross-origin');
      assert.equal(hits, 0);
    } finally {
      server.close();
    }
  });
});
