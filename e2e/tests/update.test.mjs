// The automatic update from end to end: two real release packages signed
// with a key pair made here, the older one installed into a temporary home
// by its own install program, the newer one served by the local gateway,
// and the installed program started under the virtual display.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { gatewayCall, gatewayUrl, invoke, signedInUser, startEnvironment, stopEnvironment, waitFor } from '../support/harness.mjs';

const run = promisify(execFile);
const repository = path.resolve(import.meta.dirname, '..', '..');
// One build folder for both versions: the second package recompiles only
// what the version and the key change.
const packageBuild = path.join(repository, 'build-e2e-package');
const machine = execFileSync('uname', ['-m']).toString().trim();
const packageName = (version) => `vantorel-${version}-linux-${machine}.tar.gz`;

const failedTitle = '桌面客户端自动更新失败';
const banner = {
  waiting: (version, tasks) =>
    `发现桌面端新版本 ${version}|当前有 ${tasks} 项创作进行中。为避免打断任务，客户端会在空闲后自动开始更新。`,
  preparing: (version) => `发现桌面端新版本 ${version}|正在准备自动下载并安装更新，完成后客户端会自动重启。`,
  started: (version) => `正在自动更新到 ${version}|正在下载桌面更新包...`,
  progress: (version) => `正在自动更新到 ${version}|更新包正在下载并安装，完成后客户端会自动重启。`,
  finished: (version) => `更新 ${version} 已准备完成|客户端正在应用更新并自动重启。`,
};

let work;
let packages;

async function makePackages() {
  work = mkdtempSync(path.join(os.tmpdir(), 'vantorel-e2e-releases-'));
  const keys = { public: path.join(work, 'release.pub'), secret: path.join(work, 'release.key') };
  await run('minisign', ['-G', '-W', '-p', keys.public, '-s', keys.secret]);
  const made = {};
  for (const version of ['1.3.2', '1.3.3']) {
    const out = path.join(work, version);
    await run(
      path.join(repository, 'scripts/package'),
      ['--version', version, '--key', keys.secret, '--pubkey', keys.public,
        '--endpoint', `${gatewayUrl}/latest.json`, '--base-url', `${gatewayUrl}/releases`,
        '--out', out, '--build-dir', packageBuild, '--test-hooks'],
      { cwd: repository, maxBuffer: 64 * 1024 * 1024 },
    );
    made[version] = { tarball: path.join(out, packageName(version)), manifest: path.join(out, 'latest.json') };
  }
  return made;
}

const dataRoot = (environment) => path.join(environment.env.XDG_DATA_HOME, 'vantorel');
const launcher = (environment) => path.join(environment.env.HOME, '.local/bin/vantorel');
const releases = (environment) => path.join(environment.dir, 'releases');

// The older package unpacked and installed the way a user does it.
async function installOlder(environment) {
  const unpacked = path.join(environment.dir, 'unpacked');
  mkdirSync(unpacked);
  await run('tar', ['-xzf', packages['1.3.2'].tarball, '-C', unpacked]);
  await run(path.join(unpacked, 'vantorel-1.3.2/install'), [], { env: environment.env });
  mkdirSync(releases(environment), { recursive: true });
}

function publishNewer(environment) {
  copyFileSync(packages['1.3.3'].tarball, path.join(releases(environment), packageName('1.3.3')));
  copyFileSync(packages['1.3.3'].manifest, path.join(releases(environment), 'latest.json'));
}

// Long enough for the test to start recording, and for a session to load,
// before the page's check for updates is answered.
const checkDelay = 4000;

// The next request for `route` waits before it is answered.
const delay = (route, ms) => gatewayCall('POST', '/admin/faults', { admin: true, body: { path: route, delay_ms: ms } });

// The installed 1.3.2 started with nothing offered yet. `leftovers`: what an
// install cut short by a crash would leave behind.
async function startInstalled({ leftovers = false } = {}) {
  const environment = await startEnvironment({
    host: launcher,
    gatewayArgs: (environment) => ['--releases', releases(environment)],
    beforeHost: async (environment) => {
      await installOlder(environment);
      if (leftovers) {
        writeFileSync(path.join(dataRoot(environment), '.download-interrupted'), 'half a package');
        mkdirSync(path.join(dataRoot(environment), '.staging-interrupted/vantorel-1.3.3'), { recursive: true });
      }
    },
  });
  await waitFor(async () => (await environment.driver.getTitle()) === 'Vantorel 1.3.2', {
    what: 'the installed 1.3.2',
  });
  // On a slow start the first page's check could otherwise be answered after a
  // case has published the newer version, and download it a second time.
  await waitFor(() => gatewayLog(environment).some((line) => line.includes('/latest.json')), {
    what: "the first page's check for updates",
  });
  return environment;
}

// What the page shows and hears, reported to a server of the test as it
// happens, so that nothing is lost when the program ends to restart.
function startRecorder() {
  const entries = [];
  const server = http.createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      try {
        entries.push(JSON.parse(body));
      } catch {
        // not ours
      }
      response.end();
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        // In the order the page saw them, whatever order they arrived in.
        banners: () => entries.filter((e) => 'banner' in e).sort((a, b) => a.n - b.n).map((e) => e.banner),
        steps: () => entries.filter((e) => 'step' in e).sort((a, b) => a.n - b.n).map((e) => e.step),
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

async function recordPage(driver, recorder) {
  await waitFor(async () => (await driver.getTitle()) === 'Vantorel 1.3.2', { what: 'the installed 1.3.2' });
  await driver.executeScript(
    `const sink = arguments[0];
     let n = 0;
     const send = (entry) => fetch(sink, { method: 'POST', mode: 'no-cors', body: JSON.stringify({ n: n++, ...entry }) });
     let shown;
     const look = () => {
       const node = document.querySelector('.alert-banner');
       const text = node ? node.querySelector('strong').textContent + '|' + node.querySelector('span').textContent : null;
       if (text !== shown) {
         shown = text;
         send({ banner: text });
       }
     };
     new MutationObserver(look).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
     look();
     window.__VANTOREL__.listen('update-download', (step) => send({ step }));`,
    recorder.url,
  );
}

// The running program whose window bears `title`, and the file it runs.
async function programWithTitle(environment, title) {
  return waitFor(
    async () => {
      const { stdout } = await run('xdotool', ['search', '--name', `^${title.replaceAll('.', '\\.')}$`], {
        env: environment.env,
      });
      const window = stdout.trim().split('\n')[0];
      const pid = Number((await run('xdotool', ['getwindowpid', window], { env: environment.env })).stdout.trim());
      return { pid, program: readlinkSync(`/proc/${pid}/exe`) };
    },
    { timeout: 30000, what: `a window titled ${title}` },
  );
}

function expectInstalled(environment, current, versions) {
  const root = dataRoot(environment);
  assert.equal(readlinkSync(path.join(root, 'current')), `versions/${current}`);
  assert.deepEqual(readdirSync(path.join(root, 'versions')).sort(), versions);
  // No download, unpacking folder or link name is left behind.
  assert.deepEqual(readdirSync(root).filter((name) => name.startsWith('.') && name !== '.lock'), []);
}

async function expectRestartedInto(environment, version) {
  const started = await programWithTitle(environment, `Vantorel ${version}`);
  assert.equal(started.program, path.join(dataRoot(environment), 'versions', version, 'vantorel'));
  return started;
}

// The banners a page showed: the first and the last phase always, the
// download's own phases when the page drew them before the next step came
// (a package on loopback arrives within one frame), never out of order.
function assertPhasesInOrder(seen, version) {
  const phases = [banner.preparing(version), banner.started(version), banner.progress(version), banner.finished(version)];
  const shown = seen.filter((text) => phases.includes(text));
  const order = shown.map((text) => phases.indexOf(text));
  assert.deepEqual(order, [...order].sort(), `banners out of order: ${shown.join(' / ')}`);
  assert.equal(shown[0], banner.preparing(version), `banners: ${seen.join(' / ')}`);
  assert.equal(shown.at(-1), banner.finished(version), `banners: ${seen.join(' / ')}`);
}

function assertStepsInOrder(steps, size) {
  assert.deepEqual(steps[0], { event: 'Started', contentLength: size });
  assert.deepEqual(steps.at(-1), { event: 'Finished' });
  const middle = steps.slice(1, -1);
  assert.ok(middle.length > 0, 'no progress was reported');
  assert.ok(middle.every((step) => step.event === 'Progress'));
  assert.equal(middle.reduce((sum, step) => sum + step.chunkLength, 0), size);
}

const gatewayLog = (environment) => readFileSync(path.join(environment.dir, 'gateway.log'), 'utf8').split('\n');

const releaseRequests = (environment) => gatewayLog(environment).filter((line) => line.includes('/releases/'));

// Loads the page afresh, so that it checks for updates again, and starts
// recording what it shows and hears. The check's answer (and with
// `holdPackage` the package) is held back until the recording surely runs,
// however slowly the machine starts the page.
async function reloadAndRecord(driver, recorder, { holdPackage = false } = {}) {
  await delay('/latest.json', checkDelay);
  if (holdPackage) await delay('/releases/*', checkDelay);
  await driver.navigate().refresh();
  await recordPage(driver, recorder);
}

// Stores the session through the host's own store; the next load of the page
// starts signed in.
async function storeSession(driver, login) {
  const state = { user_id: login.user_id, access_token: login.access_token, refresh_token: login.refresh_token };
  assert.deepEqual(await invoke(driver, 'save_auth_state', { state }), { ok: true, value: null });
}

function stopProgram(pid) {
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    // gone already
  }
}

describe('automatic desktop update', { timeout: 20 * 60 * 1000 }, () => {
  before(async () => {
    packages = await makePackages();
  }, { timeout: 15 * 60 * 1000 });
  after(() => work && rmSync(work, { recursive: true, force: true }));

  describe('with nobody signed in', () => {
    let environment;
    let recorder;
    before(async () => {
      recorder = await startRecorder();
      environment = await startInstalled();
    });
    after(async () => {
      await stopEnvironment(environment);
      await recorder.close();
    });

    it('installs the newer version without asking and restarts into it', async () => {
      publishNewer(environment);
      await reloadAndRecord(environment.driver, recorder, { holdPackage: true });
      const started = await expectRestartedInto(environment, '1.3.3');
      try {
        expectInstalled(environment, '1.3.3', ['1.3.2', '1.3.3']);
        assertStepsInOrder(recorder.steps(), readFileSync(packages['1.3.3'].tarball).length);
        // The sign-in page shows no banner, so none was ever drawn.
        assert.deepEqual(recorder.banners().filter(Boolean), []);
        assert.equal(releaseRequests(environment).length, 1);
      } finally {
        stopProgram(started.pid);
      }
    });
  });

  describe('with a signed-in user whose creations are in progress', () => {
    let environment;
    let recorder;
    before(async () => {
      recorder = await startRecorder();
      environment = await startInstalled({ leftovers: true });
    });
    after(async () => {
      await stopEnvironment(environment);
      await recorder.close();
    });

    it('waits with the count of active tasks and installs once a session load reports none', async () => {
      const { driver } = environment;
      const login = await signedInUser('updater-busy');
      const seeded = await gatewayCall('POST', '/admin/tasks/seed', {
        admin: true,
        body: { user: 'updater-busy', count: 2, status: 'running' },
      });
      assert.equal(seeded.status, 200, seeded.text);
      publishNewer(environment);
      await storeSession(driver, login);
      await reloadAndRecord(driver, recorder);

      await waitFor(() => recorder.banners().includes(banner.waiting('1.3.3', 2)), { what: 'the waiting banner' });
      await new Promise((resolve) => setTimeout(resolve, 3000));
      assert.deepEqual(releaseRequests(environment), [], 'a package was downloaded while creations ran');
      // The interrupted install's leftovers went at the start.
      expectInstalled(environment, '1.3.2', ['1.3.2']);

      const tasks = await gatewayCall('GET', '/api/v1/tasks', { token: login.access_token });
      for (const task of tasks.json) {
        await gatewayCall('POST', `/admin/tasks/${task.id}/status`, { admin: true, body: { status: 'succeeded' } });
      }
      // Nothing polls the session for this: the wait ends at the next load.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.deepEqual(releaseRequests(environment), []);
      // The package is small and near: held back a moment, the banner of each
      // phase stays long enough to be drawn.
      await delay('/releases/*', 1500);
      await driver.executeScript(`location.hash = '#/tasks'`);
      const refresh = await waitFor(
        async () => (await driver.findElements({ xpath: "//button[normalize-space()='刷新日志']" }))[0],
        { what: 'the activity log' },
      );
      await refresh.click();

      const started = await expectRestartedInto(environment, '1.3.3');
      try {
        assertPhasesInOrder(recorder.banners(), '1.3.3');
        assertStepsInOrder(recorder.steps(), readFileSync(packages['1.3.3'].tarball).length);
        expectInstalled(environment, '1.3.3', ['1.3.2', '1.3.3']);
        assert.equal(releaseRequests(environment).length, 1);
      } finally {
        stopProgram(started.pid);
      }
    });
  });

  describe('with a tampered package', () => {
    let environment;
    let recorder;
    before(async () => {
      recorder = await startRecorder();
      environment = await startInstalled();
    });
    after(async () => {
      await stopEnvironment(environment);
      await recorder.close();
    });

    it('refuses it, keeps the running version, and installs the fixed package on retry', async () => {
      const { driver } = environment;
      publishNewer(environment);
      const served = path.join(releases(environment), packageName('1.3.3'));
      const bytes = readFileSync(served);
      bytes[Math.floor(bytes.length / 2)] ^= 0x01;
      writeFileSync(served, bytes);
      await storeSession(driver, await signedInUser('updater-tampered'));
      await reloadAndRecord(driver, recorder);

      const failed = await waitFor(
        async () => (await driver.findElements({ xpath: `//*[contains(@class,'alert-banner')][strong='${failedTitle}']` }))[0],
        { timeout: 30000, what: 'the failure banner' },
      );
      assert.match(await failed.getText(), /signature/);
      assert.deepEqual(await invoke(driver, 'get_client_version', {}), { ok: true, value: '1.3.2' });
      assert.equal(await driver.getTitle(), 'Vantorel 1.3.2');
      expectInstalled(environment, '1.3.2', ['1.3.2']);
      // Each version installs itself once per run: a failure is not retried on its own.
      await new Promise((resolve) => setTimeout(resolve, 2000));
      assert.equal(releaseRequests(environment).length, 1);

      copyFileSync(packages['1.3.3'].tarball, served);
      await (await failed.findElement({ xpath: ".//button[normalize-space()='重新尝试']" })).click();
      const started = await expectRestartedInto(environment, '1.3.3');
      try {
        expectInstalled(environment, '1.3.3', ['1.3.2', '1.3.3']);
        assert.equal(releaseRequests(environment).length, 2);
      } finally {
        stopProgram(started.pid);
      }
    });
  });
});
