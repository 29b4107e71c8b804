import assert from 'node:assert/strict';
import { closeSync, openSync, ftruncateSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, it } from 'node:test';
import {
  answerNextDialog,
  dragUris,
  gatewayPort,
  invoke,
  recordedEvents,
  recordEvents,
  startEnvironment,
  stopEnvironment,
  stopRecordingEvents,
  waitFor,
} from '../support/harness.mjs';

// A stand-in for the gateway's upload endpoint that reads the body at a pace
// the test chooses: `pauseAfter` bytes and then nothing more, or everything
// with a short rest after each chunk.
function uploadSink({ pauseAfter = Infinity, restMs = 0 } = {}) {
  const server = http.createServer((request, response) => {
    let received = 0;
    request.on('data', (chunk) => {
      received += chunk.length;
      if (received >= pauseAfter) {
        request.pause();
        return;
      }
      if (restMs > 0) {
        request.pause();
        setTimeout(() => request.resume(), restMs);
      }
    });
    request.on('end', () => {
      response.writeHead(201, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ received }));
    });
  });
  // The host's relay reaches only the configured gateway's address.
  return new Promise((resolve) => server.listen(gatewayPort, '127.0.0.1', () => resolve(server)));
}

function sparseFile(file, size) {
  const fd = openSync(file, 'w');
  ftruncateSync(fd, size);
  closeSync(fd);
  return file;
}

// Starts an upload in the page without waiting for it; its outcome lands in
// window.__uploads[id].
async function startUpload(driver, args) {
  await driver.executeScript(
    `const args = arguments[0];
     window.__uploads = window.__uploads || {};
     window.__VANTOREL__.invoke('upload_asset_native', args).then(
       (value) => { window.__uploads[args.uploadId] = { ok: true, value }; },
       (error) => { window.__uploads[args.uploadId] = { ok: false, error }; });`,
    args,
  );
}

// The host uploads only files the user handed over: this one is chosen in the
// (scripted) open dialog first.
async function handOver(environment, file) {
  answerNextDialog(environment, 'open', file);
  assert.deepEqual(await invoke(environment.driver, 'pick_file', { title: 'upload', accept: [] }), { ok: true, value: file });
}

const uploadOutcome = (driver, id) => driver.executeScript('return (window.__uploads || {})[arguments[0]]', id);

describe('events from the host to the page', () => {
  let environment;
  let driver;

  before(async () => {
    environment = await startEnvironment({ gateway: false });
    driver = environment.driver;
  });
  after(() => stopEnvironment(environment));

  it('are heard through listen only, and page code cannot forge them', async () => {
    const shape = await driver.executeScript(`
      const bridge = window.__VANTOREL__;
      const thrown = (call) => { try { call(); return 'no error'; } catch (error) { return error.constructor.name; } };
      const heard = [];
      const stop = bridge.listen('upload-progress', (payload) => heard.push(payload));
      const deliver = window.__VANTOREL_EVENTS__;
      const descriptor = Object.getOwnPropertyDescriptor(window, '__VANTOREL_EVENTS__');
      try { window.__VANTOREL_EVENTS__ = () => {}; } catch {}
      deliver('0'.repeat(64), 'upload-progress', '{"uploadId":"forged"}');
      deliver(undefined, 'upload-progress', '{"uploadId":"forged"}');
      stop();
      stop();
      return {
        keys: Object.keys(bridge).sort(),
        frozen: Object.isFrozen(bridge),
        unlisten: typeof stop,
        badName: thrown(() => bridge.listen(5, () => {})),
        badHandler: thrown(() => bridge.listen('files-dropped', 'nope')),
        heard,
        replaced: window.__VANTOREL_EVENTS__ !== deliver,
        descriptor: { writable: descriptor.writable, configurable: descriptor.configurable,
                      enumerable: descriptor.enumerable },
        keyInSource: /[0-9a-f]{64}/.test(String(deliver)),
      };`);
    assert.deepEqual(shape, {
      keys: ['invoke', 'listen'],
      frozen: true,
      unlisten: 'function',
      badName: 'TypeError',
      badHandler: 'TypeError',
      heard: [],
      replaced: false,
      descriptor: { writable: false, configurable: false, enumerable: false },
      keyInSource: false,
    });
  });

  it('report upload progress at most ten times a second and once at the end', async () => {
    const sink = await uploadSink({ restMs: 15 });
    try {
      const size = 24 * 1024 * 1024;
      const file = sparseFile(path.join(environment.dir, 'clip.mp4'), size);
      await handOver(environment, file);
      await recordEvents(driver, ['upload-progress']);
      const started = Date.now();
      await startUpload(driver, {
        gatewayUrl: `http://127.0.0.1:${sink.address().port}`, accessToken: 't', filePath: file,
        fileNameOverride: 'clip.mp4', assetKind: 'video', uploadId: 'progress-1',
      });
      const outcome = await waitFor(() => uploadOutcome(driver, 'progress-1'), { what: 'the upload', timeout: 60000 });
      const seconds = (Date.now() - started) / 1000;
      assert.equal(outcome.ok, true, outcome.error);
      assert.equal(outcome.value.sizeBytes, size);
      // The last event may trail the answer by a turn of the main loop.
      const events = await waitFor(async () => {
        const recorded = await recordedEvents(driver);
        return recorded.at(-1)?.payload.sentBytes === size ? recorded : null;
      }, { what: 'the final progress event' });
      assert.ok(events.length >= 2, `${events.length} events over ${seconds} s`);
      assert.ok(events.length <= Math.ceil(seconds * 10) + 2, `${events.length} events over ${seconds} s`);
      let previous = 0;
      for (const { name, payload } of events) {
        assert.equal(name, 'upload-progress');
        assert.equal(payload.uploadId, 'progress-1');
        assert.equal(payload.totalBytes, size);
        assert.ok(payload.sentBytes >= previous, 'progress never goes back');
        previous = payload.sentBytes;
      }
    } finally {
      await stopRecordingEvents(driver);
      sink.close();
    }
  });

  it('stop an upload at once when the page cancels it', async () => {
    const sink = await uploadSink({ pauseAfter: 4 * 1024 * 1024 });
    try {
      const file = sparseFile(path.join(environment.dir, 'big.mp4'), 2 * 1024 * 1024 * 1024);
      await handOver(environment, file);
      await recordEvents(driver, ['upload-progress']);
      await startUpload(driver, {
        gatewayUrl: `http://127.0.0.1:${sink.address().port}`, accessToken: 't', filePath: file,
        fileNameOverride: 'big.mp4', assetKind: 'video', uploadId: 'cancel-1',
      });
      await waitFor(async () => (await recordedEvents(driver)).length > 0, { what: 'the first progress event' });
      // The sink has stopped reading; the upload waits on the network.
      await new Promise((resolve) => setTimeout(resolve, 300));
      const asked = Date.now();
      assert.deepEqual(await invoke(driver, 'cancel_upload', { uploadId: 'cancel-1' }), { ok: true, value: null });
      const outcome = await waitFor(() => uploadOutcome(driver, 'cancel-1'), { what: 'the cancelled upload' });
      assert.deepEqual(outcome, { ok: false, error: 'upload_cancelled' });
      assert.ok(Date.now() - asked < 1000, `cancelled after ${Date.now() - asked} ms`);
      assert.deepEqual(await invoke(driver, 'cancel_upload', { uploadId: 'cancel-1' }), { ok: true, value: null });
    } finally {
      await stopRecordingEvents(driver);
      sink.close();
      sink.closeAllConnections();
    }
  });

  it('report the local paths of files dropped on the main window, and the page still sees the drag', async () => {
    const file = path.join(environment.dir, '拖放 1.png');
    writeFileSync(file, 'x');
    await driver.executeScript(`
      window.__domDrag = [];
      for (const type of ['dragenter', 'dragover', 'drop']) {
        window.addEventListener(type, (event) => {
          event.preventDefault();
          window.__domDrag.push({ type, x: event.clientX, y: event.clientY });
        }, true);
      }`);
    await recordEvents(driver, ['files-dropped']);
    try {
      await dragUris(environment, [pathToFileURL(file).href, 'https://example.com/elsewhere.png'], { x: 900, y: 600 });
      const [dropped] = await waitFor(async () => {
        const events = await recordedEvents(driver);
        return events.length > 0 ? events : null;
      }, { what: 'the files-dropped event' });
      assert.equal(dropped.name, 'files-dropped');
      assert.deepEqual(dropped.payload.paths, [file]);
      const dom = await driver.executeScript('return window.__domDrag');
      const types = new Set(dom.map((event) => event.type));
      assert.ok(types.has('dragenter') && types.has('dragover') && types.has('drop'), JSON.stringify([...types]));
      const drop = dom.find((event) => event.type === 'drop');
      assert.ok(Math.abs(drop.x - dropped.payload.x) <= 1 && Math.abs(drop.y - dropped.payload.y) <= 1,
        `host ${dropped.payload.x},${dropped.payload.y} page ${drop.x},${drop.y}`);
      const inside = await driver.executeScript(
        'return document.elementFromPoint(arguments[0], arguments[1]) !== null', dropped.payload.x, dropped.payload.y);
      assert.equal(inside, true);
    } finally {
      await stopRecordingEvents(driver);
    }
  });
});
