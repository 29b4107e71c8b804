import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  answerNextDialog,
  dialogRequests,
  gatewayUrl,
  invoke,
  signedInUser,
  startEnvironment,
  stopEnvironment,
} from '../support/harness.mjs';

const appFolder = (environment) => path.join(environment.env.XDG_CONFIG_HOME, 'com.vantorel.desktop');

describe('host commands in the running host', () => {
  let environment;
  let driver;

  before(async () => {
    environment = await startEnvironment();
    driver = environment.driver;
  });
  after(() => stopEnvironment(environment));

  it('keeps the session protected on disk and reads it back', async () => {
    const state = { user_id: '42', access_token: 'access-秘密', refresh_token: 'refresh-secret' };
    assert.deepEqual(await invoke(driver, 'load_auth_state', {}), { ok: true, value: null });
    assert.deepEqual(await invoke(driver, 'save_auth_state', { state }), { ok: true, value: null });
    const file = path.join(appFolder(environment), 'auth-state.bin');
    const stored = readFileSync(file);
    assert.equal(stored.includes(Buffer.from('refresh-secret')), false, 'the token lies on disk in the clear');
    assert.deepEqual(await invoke(driver, 'load_auth_state', {}), { ok: true, value: state });

    writeFileSync(file, '{"user_id":"42","access_token":"a","refresh_token":"r"}');
    assert.deepEqual(await invoke(driver, 'load_auth_state', {}), { ok: false, error: 'Bad message (os error 74)' });
    assert.equal(existsSync(file), true, 'an unreadable session is kept');
    assert.deepEqual(await invoke(driver, 'clear_auth_state', {}), { ok: true, value: null });
    assert.equal(existsSync(file), false);
  });

  it('chooses the download folder through the folder dialog', async () => {
    const chosen = path.join(environment.dir, '下载 结果');
    mkdirSync(chosen, { recursive: true });
    const preferences = path.join(appFolder(environment), 'client-preferences.json');

    answerNextDialog(environment, 'folder', null);
    assert.deepEqual(await invoke(driver, 'choose_default_download_dir', {}), { ok: true, value: null });
    assert.equal(existsSync(preferences), false, 'a cancelled choice writes nothing');

    answerNextDialog(environment, 'folder', chosen);
    assert.deepEqual(await invoke(driver, 'choose_default_download_dir', {}), { ok: true, value: chosen });
    assert.equal(readFileSync(preferences, 'utf8'), `{\n  "default_download_dir": ${JSON.stringify(chosen)}\n}`);
    assert.deepEqual(await invoke(driver, 'get_default_download_dir', {}), { ok: true, value: chosen });
    const folderRequest = dialogRequests(environment).filter((request) => request.kind === 'folder').at(-1);
    assert.equal(folderRequest.title, '选择默认下载目录');

    writeFileSync(preferences, '');
    assert.deepEqual(await invoke(driver, 'get_default_download_dir', {}), {
      ok: false,
      error: 'EOF while parsing a value at line 1 column 0',
    });
    writeFileSync(preferences, `{"default_download_dir": ${JSON.stringify(chosen)}}`);
  });

  it('picks and saves files through the scripted dialogs', async () => {
    const picked = path.join(environment.dir, 'photo.PNG');
    writeFileSync(picked, 'png');
    answerNextDialog(environment, 'open', picked);
    assert.deepEqual(await invoke(driver, 'pick_file', { title: '选择图片', accept: ['.png', ' JPG ', '.', ''] }), {
      ok: true,
      value: picked,
    });
    const openRequest = dialogRequests(environment).find((request) => request.kind === 'open');
    assert.equal(openRequest.title, '选择图片');
    assert.deepEqual(openRequest.filters, [{ name: 'Allowed', patterns: ['*.png', '*.JPG'] }]);

    const target = path.join(environment.dir, 'saved.bin');
    answerNextDialog(environment, 'save', target);
    assert.deepEqual(await invoke(driver, 'save_download_file', { fileName: '结果.bin', bytes: [0, 1, 255] }), {
      ok: true,
      value: target,
    });
    assert.deepEqual([...readFileSync(target)], [0, 1, 255]);
    const saveRequest = dialogRequests(environment).find((request) => request.kind === 'save');
    assert.equal(saveRequest.initial_name, '结果.bin');

    answerNextDialog(environment, 'save', null);
    assert.deepEqual(await invoke(driver, 'save_download_file', { fileName: 'x.bin', bytes: [1] }), {
      ok: false,
      error: 'save_cancelled',
    });
  });

  it('takes a 100 MB byte array without choking', async () => {
    await driver.manage().setTimeouts({ script: 180000 });
    const target = path.join(environment.dir, 'big.bin');
    answerNextDialog(environment, 'save', target);
    const reply = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const bytes = new Array(100 * 1024 * 1024).fill(7);
      window.__VANTOREL__.invoke('save_download_file', { fileName: 'big.bin', bytes })
        .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`);
    assert.deepEqual(reply, { ok: true, value: target });
    assert.equal(readFileSync(target).length, 100 * 1024 * 1024);
  });

  it('relays an upload and a task creation to the gateway', async () => {
    const user = await signedInUser('relayuser');
    const file = path.join(environment.dir, 'face.PNG');
    writeFileSync(file, Buffer.from([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]));
    // The host uploads only what the user handed over.
    answerNextDialog(environment, 'open', file);
    assert.deepEqual(await invoke(driver, 'pick_file', { title: '选择图片', accept: [] }), { ok: true, value: file });
    const upload = await invoke(driver, 'upload_asset_native', {
      gatewayUrl: `${gatewayUrl}//`,
      accessToken: user.access_token,
      filePath: file,
      fileNameOverride: 'face.png',
      assetKind: 'image',
    });
    assert.equal(upload.ok, true, upload.error);
    assert.equal(upload.value.sizeBytes, 7);
    assert.ok(upload.value.status >= 200 && upload.value.status < 300, upload.value.body);
    assert.match(upload.value.contentType, /^application\/json/);

    const rejected = await invoke(driver, 'post_json_native', {
      gatewayUrl,
      accessToken: 'not-a-token',
      path: '//api/v1/tasks',
      payloadJson: '{}',
    });
    assert.equal(rejected.ok, true);
    assert.equal(rejected.value.status, 401);
    assert.equal(JSON.parse(rejected.value.body).detail, 'invalid_token');

    // Only the configured gateway is reached; any other base URL is refused before a connection.
    const refused = await invoke(driver, 'post_json_native', {
      gatewayUrl: 'http://127.0.0.1:9',
      accessToken: 't',
      path: '/api/v1/tasks',
      payloadJson: '{}',
    });
    assert.deepEqual(refused, { ok: false, error: 'builder error' });
  });
});
