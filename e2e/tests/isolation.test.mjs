import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import {
  answerNextDialog,
  dialogRequests,
  invoke,
  startEnvironment,
  stopEnvironment,
  waitFor,
} from '../support/harness.mjs';

const run = promisify(execFile);

// What a page on loopback offers: a plain page, a payment page with a file
// to download, and the file itself.
function pageServer() {
  const hits = [];
  const server = http.createServer((request, response) => {
    hits.push(request.url);
    if (request.url.startsWith('/report.bin')) {
      response.writeHead(200, {
        'Content-Type': 'application/octet-stream',
        'Content-Disposition': 'attachment; filename="report.bin"',
      });
      response.end(Buffer.alloc(4096, 7));
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(
      '<!doctype html><title>page</title><p>elsewhere</p>' +
        '<a id="download" href="/report.bin" download="report.bin">report</a>' +
        '<a id="attachment" href="/report.bin?attachment">attachment</a>',
    );
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, hits })));
}

// From inside the current browsing context: every way a document might reach
// the host's message channel on its own, each asking for a command whose
// effect the test can see (a window labelled `label`). Each entry says what
// came back within a second: 'no channel', 'no answer' (still waiting, or
// settled with nothing), or the reply itself.
const ATTEMPTS = `
  const done = arguments[arguments.length - 1];
  const label = arguments[0];
  const call = JSON.stringify({ command: 'shell:create_window', args: { label, url: 'http://127.0.0.1:9/' } });
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantorel;
  const bridge = window.__VANTOREL__;
  const tries = {
    plain: () => channel.postMessage(call),
    guessedKey: () => channel.postMessage('0'.repeat(64) + ':' + call),
    emptyKey: () => channel.postMessage(':' + call),
    notText: () => channel.postMessage({ command: 'shell:create_window' }),
    pageBridge: () => bridge.invoke('shell:create_window', { label, url: 'http://127.0.0.1:9/' }),
  };
  const outcome = (attempt) => new Promise((resolve) => {
    let promise;
    try {
      promise = attempt();
    } catch (error) {
      resolve('no channel');
      return;
    }
    const timer = setTimeout(() => resolve('no answer'), 1000);
    Promise.resolve(promise).then(
      (value) => { clearTimeout(timer); resolve(value === undefined ? 'no answer' : { answered: value }); },
      (error) => { clearTimeout(timer); resolve({ rejected: String(error) }); });
  });
  (async () => {
    const results = {};
    for (const [name, attempt] of Object.entries(tries)) results[name] = await outcome(attempt);
    done(results);
  })();`;

// Every file under `folder` whose name contains `part`.
function filesNamed(folder, part) {
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) found.push(...filesNamed(full, part));
    else if (entry.name.includes(part)) found.push(full);
  }
  return found;
}

const refused = (results) =>
  Object.entries(results).filter(([, value]) => value !== 'no channel' && value !== 'no answer');

describe('least privilege for the page', () => {
  let environment;
  let driver;
  let pages;
  let mainHandle;

  before(async () => {
    environment = await startEnvironment({ gateway: false });
    driver = environment.driver;
    pages = await pageServer();
    mainHandle = await driver.getWindowHandle();
  });
  after(async () => {
    pages?.server.close();
    pages?.server.closeAllConnections();
    await stopEnvironment(environment);
  });

  const pageUrl = (route = '/') => `http://127.0.0.1:${pages.server.address().port}${route}`;

  const frames = [
    { name: 'http iframe', attributes: () => ({ src: pageUrl('/framed') }) },
    { name: 'https iframe', attributes: () => ({ src: `https://127.0.0.1:${pages.server.address().port}/` }) },
    { name: 'data: iframe', attributes: () => ({ src: 'data:text/html,<p>data</p>' }) },
    { name: 'blob: iframe', attributes: () => ({ blob: '<p>blob</p>' }) },
    { name: 'about:blank iframe', attributes: () => ({ src: 'about:blank' }) },
    { name: 'about:srcdoc iframe', attributes: () => ({ srcdoc: '<p>srcdoc</p>' }) },
    { name: 'sandboxed srcdoc iframe', attributes: () => ({ srcdoc: '<p>sandboxed</p>', sandbox: 'allow-scripts' }) },
  ];

  for (const [index, frame] of frames.entries()) {
    it(`gives the ${frame.name} no bridge`, async (t) => {
      await driver.switchTo().window(mainHandle);
      const id = `frame-${index}`;
      await driver.executeAsyncScript(
        `const [id, attributes, done] = arguments;
         const element = document.createElement('iframe');
         element.id = id;
         for (const [name, value] of Object.entries(attributes)) {
           if (name === 'blob') element.src = URL.createObjectURL(new Blob([value], { type: 'text/html' }));
           else element.setAttribute(name, value);
         }
         element.addEventListener('load', () => done(), { once: true });
         setTimeout(done, 2000);
         document.body.appendChild(element);`,
        id,
        frame.attributes(),
      );
      const element = await driver.findElement({ id });
      await driver.switchTo().frame(element);
      const results = await driver.executeAsyncScript(ATTEMPTS, `evil-${index}`);
      await driver.switchTo().defaultContent();
      await driver.executeScript('document.getElementById(arguments[0]).remove()', id);
      t.diagnostic(JSON.stringify(results));
      assert.deepEqual(refused(results), [], JSON.stringify(results));
      const labels = await invoke(driver, 'shell:window_labels', {});
      assert.deepEqual(labels, { ok: true, value: ['main'] }, 'a refused call reached a command');
    });
  }

  it('answers the main document, which signs its calls, as before', async () => {
    await driver.switchTo().window(mainHandle);
    assert.deepEqual(await invoke(driver, 'get_client_version', {}), { ok: true, value: '1.3.2' });
    // The same channel without the key is refused even in the main frame.
    const results = await driver.executeAsyncScript(ATTEMPTS, 'evil-main');
    assert.equal(results.plain, 'no answer');
    assert.equal(results.guessedKey, 'no answer');
    assert.equal(results.emptyKey, 'no answer');
    assert.equal(results.notText, 'no answer');
    // The page's own bridge is the one way in: that call is the real one.
    assert.deepEqual(results.pageBridge, { answered: null });
    assert.deepEqual(await invoke(driver, 'shell:close_window', { label: 'evil-main' }), { ok: true, value: null });
  });

  it('opens no window for a script of the main document', async () => {
    await driver.switchTo().window(mainHandle);
    const handles = (await driver.getAllWindowHandles()).length;
    await driver.executeScript(`window.open(arguments[0], '_blank');`, pageUrl('/popup-main'));
    await new Promise((resolve) => setTimeout(resolve, 700));
    assert.equal((await driver.getAllWindowHandles()).length, handles);
    assert.equal(pages.hits.filter((hit) => hit.startsWith('/popup-main')).length, 0);
    assert.deepEqual((await invoke(driver, 'shell:window_labels', {})).value, ['main']);
  });

  it('runs no script the page did not ship', async () => {
    await driver.switchTo().window(mainHandle);
    const ran = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const inline = document.createElement('script');
      inline.textContent = 'window.__injectedInline = true;';
      document.head.appendChild(inline);
      const handler = document.createElement('img');
      handler.setAttribute('onerror', 'window.__injectedHandler = true');
      handler.src = 'data:,';
      document.body.appendChild(handler);
      setTimeout(() => {
        handler.remove();
        done({ inline: window.__injectedInline === true, handler: window.__injectedHandler === true });
      }, 500);`);
    assert.deepEqual(ran, { inline: false, handler: false });
  });

  const windows = [
    {
      name: 'the payment window',
      open: async (label) => {
        const created = await invoke(driver, 'shell:create_window', { label, url: pageUrl('/pay'), title: label });
        assert.deepEqual(created, { ok: true, value: null });
      },
    },
    {
      name: 'a window a driver opens and points at a page',
      open: async () => {
        await driver.switchTo().newWindow('window');
        await driver.get(pageUrl('/opened'));
        await driver.switchTo().window(mainHandle);
      },
    },
  ];

  for (const [index, entry] of windows.entries()) {
    it(`gives ${entry.name} no bridge and no say over its window`, async (t) => {
      await driver.switchTo().window(mainHandle);
      const label = `isolated-${index}`;
      const before = new Set(await driver.getAllWindowHandles());
      await entry.open(label);
      const handle = await waitFor(
        async () => (await driver.getAllWindowHandles()).find((h) => !before.has(h)),
        { what: 'the new window' },
      );
      await driver.switchTo().window(handle);
      await waitFor(async () => (await driver.getCurrentUrl()).startsWith(pageUrl()), { what: 'the page' });
      await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete');

      const results = await driver.executeAsyncScript(ATTEMPTS, `evil-window-${index}`);
      t.diagnostic(JSON.stringify(results));
      assert.deepEqual(refused(results), [], JSON.stringify(results));

      // The page cannot retitle, move or resize its window, nor go to our own documents or files.
      const rect = await driver.manage().window().getRect();
      await driver.executeScript(`
        document.title = 'hijacked-${index}';
        window.moveTo(3, 3);
        window.resizeTo(211, 211);
        location.href = 'app://localhost/index.html';`);
      await new Promise((resolve) => setTimeout(resolve, 700));
      assert.deepEqual(await driver.manage().window().getRect(), rect);
      assert.ok((await driver.getCurrentUrl()).startsWith(pageUrl()), await driver.getCurrentUrl());
      await driver.executeScript(`location.href = 'file:///etc/hostname';`);
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.ok((await driver.getCurrentUrl()).startsWith(pageUrl()), await driver.getCurrentUrl());
      const titled = (name) =>
        run('xdotool', ['search', '--name', `^${name}$`], { env: environment.env }).then(
          ({ stdout }) => stdout.trim(),
          () => '',
        );
      assert.equal(await titled(`hijacked-${index}`), '', 'the page retitled its window');
      if (index === 0) assert.notEqual(await titled(label), '', 'the window keeps the title it was opened with');

      // Nor can it open windows of its own.
      const handles = (await driver.getAllWindowHandles()).length;
      const popups = () => pages.hits.filter((hit) => hit.startsWith('/popup')).length;
      await driver.executeScript(`window.open(arguments[0], '_blank');`, pageUrl('/popup'));
      await new Promise((resolve) => setTimeout(resolve, 700));
      assert.equal((await driver.getAllWindowHandles()).length, handles);
      assert.equal(popups(), 0);

      await driver.close();
      await driver.switchTo().window(mainHandle);
      const labels = await invoke(driver, 'shell:window_labels', {});
      assert.ok(!labels.value.some((name) => name.startsWith('evil-')), JSON.stringify(labels));
    });
  }

  it('opens secondary windows only on https pages, or http ones on this machine', async () => {
    await driver.switchTo().window(mainHandle);
    for (const url of ['index.html', 'app://localhost/index.html', 'file:///etc/hostname', 'http://example.com/',
      'data:text/html,x']) {
      assert.deepEqual(await invoke(driver, 'shell:create_window', { label: 'refused', url }), {
        ok: false,
        error: `unsupported window URL: ${url}`,
      });
    }
    assert.deepEqual((await invoke(driver, 'shell:window_labels', {})).value, ['main']);
  });

  it('saves nothing a payment page offers for download', async () => {
    await driver.switchTo().window(mainHandle);
    const before = new Set(await driver.getAllWindowHandles());
    assert.deepEqual(
      await invoke(driver, 'shell:create_window', { label: 'payment-download', url: pageUrl('/pay') }),
      { ok: true, value: null },
    );
    const handle = await waitFor(async () => (await driver.getAllWindowHandles()).find((h) => !before.has(h)), {
      what: 'the payment window',
    });
    await driver.switchTo().window(handle);
    await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete');
    const served = () => pages.hits.filter((hit) => hit.startsWith('/report.bin')).length;
    await driver.findElement({ id: 'download' }).click();
    await waitFor(() => served() >= 1, { what: 'the download link to be followed' });
    await driver.findElement({ id: 'attachment' }).click();
    await waitFor(() => served() >= 2, { what: 'the attachment to be served' });
    await new Promise((resolve) => setTimeout(resolve, 1500));

    assert.deepEqual(filesNamed(environment.dir, 'report'), []);
    await driver.switchTo().window(mainHandle);
    assert.deepEqual(await invoke(driver, 'shell:close_window', { label: 'payment-download' }), {
      ok: true,
      value: null,
    });
  });

  it('saves nothing the main document offers for download', async () => {
    await driver.switchTo().window(mainHandle);
    await driver.executeScript(`
      for (const [name, href] of [
        ['offered-blob.bin', URL.createObjectURL(new Blob(['x'.repeat(4096)]))],
        ['offered-web.bin', arguments[0]],
      ]) {
        const link = document.createElement('a');
        link.href = href;
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
      }`, pageUrl('/report.bin?main'));
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.deepEqual(filesNamed(environment.dir, 'offered'), []);
    assert.deepEqual(filesNamed(environment.dir, 'report'), []);
    assert.equal(await driver.getCurrentUrl().then((url) => url.startsWith('app://localhost/')), true);
  });

  it('uploads and reads only files the user handed over, and never a pipe', async () => {
    await driver.switchTo().window(mainHandle);
    const chosen = path.join(environment.dir, 'chosen.png');
    const never = path.join(environment.dir, 'never-chosen.png');
    const pipe = path.join(environment.dir, 'pipe.wav');
    writeFileSync(chosen, 'chosen');
    writeFileSync(never, 'secret');
    await run('mkfifo', [pipe]);
    for (const file of [chosen, pipe]) {
      answerNextDialog(environment, 'open', file);
      assert.deepEqual(await invoke(driver, 'pick_file', { title: 'pick', accept: [] }), { ok: true, value: file });
    }
    const upload = (filePath) =>
      invoke(driver, 'upload_asset_native', {
        gatewayUrl: pageUrl(), accessToken: 't', filePath, fileNameOverride: 'a.png', assetKind: 'image',
      });
    const hitsBefore = pages.hits.length;
    const missing = 'No such file or directory (os error 2)';
    assert.deepEqual(await upload(never), { ok: false, error: missing });
    assert.deepEqual(await upload('/etc/hostname'), { ok: false, error: missing });
    assert.deepEqual(await invoke(driver, 'read_local_file', { path: never }), { ok: false, error: missing });
    const special = `not a regular file (a pipe, socket or device cannot be read): ${pipe}`;
    assert.deepEqual(await upload(pipe), { ok: false, error: special });
    assert.deepEqual(await invoke(driver, 'read_local_file', { path: pipe }), { ok: false, error: special });
    const read = await invoke(driver, 'read_local_file', { path: chosen });
    assert.equal(read.ok, true, read.error);
    assert.equal(Buffer.from(read.value.bytes).toString(), 'chosen');
    // Handed over, but the page server is not the gateway.
    assert.deepEqual(await upload(chosen), { ok: false, error: 'builder error' });
    assert.equal(pages.hits.length, hitsBefore, 'a refused upload reached the network');
    assert.ok(!dialogRequests(environment).some((request) => request.kind === 'save'));
    assert.ok(existsSync(never));
  });

  it('relays nothing to a host other than the gateway', async () => {
    await driver.switchTo().window(mainHandle);
    const hitsBefore = pages.hits.length;
    for (const gatewayUrl of [pageUrl(), 'http://127.0.0.1:8787@127.0.0.1:1', 'https://example.com']) {
      assert.deepEqual(
        await invoke(driver, 'post_json_native', { gatewayUrl, accessToken: 't', path: '/api/v1/tasks', payloadJson: '{}' }),
        { ok: false, error: 'builder error' },
        gatewayUrl,
      );
    }
    assert.equal(pages.hits.length, hitsBefore);
    // The configured gateway is let through: with none running, the HTTP layer says so.
    const gateway = await invoke(driver, 'post_json_native', {
      gatewayUrl: 'http://127.0.0.1:8787', accessToken: 't', path: '/api/v1/tasks', payloadJson: '{}',
    });
    assert.equal(gateway.ok, false);
    assert.match(gateway.error, /^error sending request/);
  });
});
