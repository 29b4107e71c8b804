// One end-to-end environment: a virtual display with a window manager, the
// local gateway on its default address, WebKitWebDriver, and a WebDriver
// session that starts the test-hooks build of the host.
import { execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { Builder } from 'selenium-webdriver';
import { ProcessGroup, descendantsOf, freePort, waitFor, portAccepts } from './processes.mjs';

const root = path.resolve(import.meta.dirname, '..', '..');
export const hostBinary = process.env.VANTOREL_HOST_BIN ?? path.join(root, 'build-e2e/src/main/vantorel');
export const gatewayBinary =
  process.env.VANTOREL_GATEWAY_BIN ?? path.join(root, 'build-e2e/devgateway/vantorel-devgateway');
export const gatewayPort = 8787;
export const gatewayUrl = `http://127.0.0.1:${gatewayPort}`;
export const adminToken = 'e2e-admin-token';

const keyringPassword = 'e2e keyring password';

// A desktop session always has a session bus; without one, GTK's file
// chooser blocks while trying to start one. The system's session bus
// configuration starts services on demand, the keyring among them (with no
// collection of its own). A private bus starts nothing: only what the test
// starts on it answers.
async function startSessionBus(group, env, { private: own = false } = {}) {
  let config = ['--session'];
  if (own) {
    const file = path.join(env.VANTOREL_E2E_DIR, 'bus.conf');
    writeFileSync(
      file,
      `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${env.VANTOREL_E2E_DIR}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
    );
    config = [`--config-file=${file}`];
  }
  const bus = group.start('dbus', 'dbus-daemon', [...config, '--nofork', '--print-address=3'], {
    env,
    extraStdio: ['pipe'],
  });
  return new Promise((resolve, reject) => {
    let text = '';
    bus.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve(text.trim());
    });
    bus.once('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
}

const run = promisify(execFile);

// The Secret Service's default collection on the session bus, or null while
// there is none.
async function defaultCollection(env) {
  try {
    const { stdout } = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.secrets',
      '--object-path', '/org/freedesktop/secrets', '--method', 'org.freedesktop.Secret.Service.ReadAlias', 'default'],
    { env, timeout: 2000 });
    const found = /objectpath '([^']+)'/.exec(stdout)?.[1];
    return found && found !== '/' ? found : null;
  } catch {
    return null;
  }
}

// gnome-keyring-daemon serving the Secret Service on the session bus, its
// files under the test's folder, and its login collection made and unlocked
// with a password given on its standard input.
async function startKeyring(group, env) {
  const home = path.join(env.VANTOREL_E2E_DIR, 'keyring');
  const runtime = path.join(home, 'runtime');
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  group.start('keyring', 'gnome-keyring-daemon', ['--foreground', '--components=secrets', '--unlock'], {
    env: {
      PATH: env.PATH,
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
      XDG_RUNTIME_DIR: runtime,
      DBUS_SESSION_BUS_ADDRESS: env.DBUS_SESSION_BUS_ADDRESS,
    },
    input: keyringPassword,
  });
  await waitFor(() => defaultCollection(env), { what: 'the keyring and its login collection' });
}

// What secret-tool finds under the attribute `application` = `appId`, item
// by item: { label, ... attributes }.
export async function keyringItems(environment, appId) {
  const { stdout } = await run('secret-tool', ['search', '--all', 'application', appId], {
    env: environment.env,
  });
  const items = [];
  for (const line of stdout.split('\n')) {
    if (line.startsWith('[/')) items.push({});
    const field = /^(label|attribute\.\w+) = (.*)$/.exec(line);
    if (field && items.length) items.at(-1)[field[1]] = field[2];
  }
  return items;
}

async function startDisplay(group, env, screen) {
  const displayFile = path.join(env.VANTOREL_E2E_DIR, 'display');
  // -displayfd lets the server pick a free display and tell us which.
  const xvfb = group.start('xvfb', 'Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
    env,
    extraStdio: ['pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk.toString();
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}; see ${displayFile}`)));
  });
  return display;
}

// `windowManager: false` leaves the display without openbox, under which GTK's
// file chooser maps but never draws its content. `keyring`: "none" (a private
// bus on which no keyring answers; the default, because what the system's bus
// starts on demand outlives the run), "daemon" (a private bus with an unlocked
// gnome-keyring-daemon on it) or "on demand" (the system's session bus, which
// starts a keyring when asked). `timeScale` multiplies the
// gateway's simulated run times. `host` is the program the driver starts,
// `gatewayArgs` go to the gateway after its own (each of the two may be a
// function of the environment), and `beforeHost(environment)` runs once the
// gateway is up and before the host starts. `wayland` runs everything on
// a headless Wayland compositor instead of an X server. `screen` is the X screen's
// size and depth, `extraEnv` more variables for every process. `accessibility` starts the
// accessibility bus on the session bus and lets the program publish its
// accessible tree there, as a desktop with a screen reader does.
export async function startEnvironment({
  gateway = true,
  scriptedDialogs = true,
  windowManager = true,
  timeScale = 0.02,
  host = hostBinary,
  gatewayArgs = [],
  beforeHost = null,
  keyring = 'none',
  accessibility = false,
  screen = '1920x1080x24',
  extraEnv = {},
  wayland = false,
} = {}) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'vantorel-e2e-'));
  const group = new ProcessGroup(dir);
  const env = {
    ...process.env,
    VANTOREL_E2E_DIR: dir,
    HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    XDG_STATE_HOME: path.join(dir, 'state'),
    GSETTINGS_BACKEND: 'memory',
    VANTOREL_TEST_DIALOGS: path.join(dir, 'dialogs.json'),
    NO_AT_BRIDGE: '1',
  };
  if (accessibility) delete env.NO_AT_BRIDGE;
  Object.assign(env, extraEnv);
  const environment = {
    dir,
    env,
    group,
    driver: null,
    driverPort: null,
    gateway: null,
    timeScale,
    host,
    gatewayArgs,
    dialogAnswers: { open: [], save: [], folder: [] },
  };
  if (scriptedDialogs) writeDialogScript(environment);
  else delete env.VANTOREL_TEST_DIALOGS;
  try {
    if (wayland) await startWayland(group, env);
    else env.DISPLAY = await startDisplay(group, env, screen);
    env.DBUS_SESSION_BUS_ADDRESS = await startSessionBus(group, env, { private: keyring !== 'on demand' });
    if (keyring === 'daemon') await startKeyring(group, env);
    if (accessibility) await startAccessibilityBus(group, env);
    if (windowManager && !wayland) group.start('openbox', 'openbox', ['--sm-disable'], { env });

    if (gateway) await startGateway(environment);

    if (beforeHost) await beforeHost(environment);

    environment.driverPort = await freePort();
    group.start('webdriver', 'WebKitWebDriver', [`--port=${environment.driverPort}`, '--host=127.0.0.1'], { env });
    await waitFor(() => portAccepts(environment.driverPort), { what: 'WebKitWebDriver' });
    await startHost(environment);
    return environment;
  } catch (error) {
    await stopEnvironment(environment);
    throw error;
  }
}

// A headless weston on the run's own runtime folder, 1460x960 as the X
// screen's maximized window; every program then talks Wayland only.
async function startWayland(group, env) {
  const runtime = path.join(env.VANTOREL_E2E_DIR, 'runtime');
  mkdirSync(runtime, { mode: 0o700 });
  env.XDG_RUNTIME_DIR = runtime;
  env.WAYLAND_DISPLAY = 'vantorel-e2e';
  env.GDK_BACKEND = 'wayland';
  delete env.DISPLAY;
  group.start('weston', 'weston', ['--backend=headless-backend.so', '--width=1460', '--height=960',
    `--socket=${env.WAYLAND_DISPLAY}`, '--idle-time=0'], { env });
  await waitFor(() => existsSync(path.join(runtime, env.WAYLAND_DISPLAY)), { what: 'the Wayland compositor' });
}

// The launcher owns org.a11y.Bus on the session bus and starts the
// accessibility bus with its registry, which every toolkit then joins.
async function startAccessibilityBus(group, env) {
  group.start('a11y-bus', '/usr/libexec/at-spi-bus-launcher', ['--launch-immediately'], { env });
  await waitFor(async () => {
    const { stdout } = await run('dbus-send', ['--session', '--print-reply', '--dest=org.a11y.Bus', '/org/a11y/bus',
      'org.a11y.Bus.GetAddress'], { env }).catch(() => ({ stdout: '' }));
    return stdout.includes('unix:');
  }, { what: 'the accessibility bus' });
}

// Starts the local gateway on its fixed port; its data folder outlives a
// stop, so accounts, sessions and tasks are there again after a restart.
export async function startGateway(environment) {
  if (!existsSync(gatewayBinary)) throw new Error(`local gateway not built: ${gatewayBinary}`);
  if (await portAccepts(gatewayPort)) throw new Error(`port ${gatewayPort} is taken; stop the other gateway first`);
  environment.gateway = environment.group.start(
    'gateway',
    gatewayBinary,
    ['--listen', `127.0.0.1:${gatewayPort}`, '--data', path.join(environment.dir, 'gateway'),
      '--time-scale', String(environment.timeScale), '--admin-token', adminToken,
      ...(typeof environment.gatewayArgs === 'function' ? environment.gatewayArgs(environment) : environment.gatewayArgs)],
    { env: environment.env, append: true },
  );
  await waitFor(() => portAccepts(gatewayPort), { what: 'the local gateway' });
}

export async function stopGateway(environment) {
  if (!environment.gateway) return;
  await environment.group.stop(environment.gateway);
  environment.gateway = null;
  await waitFor(async () => !(await portAccepts(gatewayPort)), { what: 'the gateway port to close' });
}

// A WebDriver session, which starts a fresh host process.
async function startHost(environment) {
  environment.driver = await new Builder()
    .usingServer(`http://127.0.0.1:${environment.driverPort}`)
    .withCapabilities({
      browserName: 'vantorel',
      'webkitgtk:browserOptions': {
        binary: typeof environment.host === 'function' ? environment.host(environment) : environment.host,
        args: ['--automation'],
      },
    })
    .build();
  return environment.driver;
}

// Ends the host and starts it again, as a user closing and reopening the
// program; what the host keeps on disk stays.
export async function restartHost(environment) {
  try {
    await environment.driver.quit();
  } catch {
    // the host may already be gone
  }
  environment.driver = null;
  return startHost(environment);
}

// The gateway's log so far (one line per request, and the sign-up codes).
export function gatewayLog(environment) {
  const file = path.join(environment.dir, 'gateway.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
}

export async function stopEnvironment(environment) {
  if (!environment) return;
  if (environment.driver) {
    // A host whose web process hangs never answers; its processes are killed below.
    await within(environment.driver.quit(), 10000, 'the host to quit').catch(() => {});
  }
  await environment.group.stopAll();
  if (!process.env.VANTOREL_E2E_KEEP) rmSync(environment.dir, { recursive: true, force: true });
}

function writeDialogScript(environment) {
  writeFileSync(
    environment.env.VANTOREL_TEST_DIALOGS,
    JSON.stringify({ answers: environment.dialogAnswers, record: path.join(environment.dir, 'dialogs.jsonl') }),
  );
}

// Queues the answer of the next dialog of a kind ("open", "save", "folder"):
// a path, or null to cancel.
export function answerNextDialog(environment, kind, answer) {
  environment.dialogAnswers[kind].push(answer === null ? { cancel: true } : { path: answer });
  writeDialogScript(environment);
}

// What the host asked of each dialog it showed, oldest first.
export function dialogRequests(environment) {
  const file = path.join(environment.dir, 'dialogs.jsonl');
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// Calls the local gateway directly, as the tests' own client.
export async function gatewayCall(method, route, { body, token, admin } = {}) {
  const headers = {};
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (token) headers.Authorization = `Bearer ${token}`;
  if (admin) headers.Authorization = `Bearer ${adminToken}`;
  const response = await fetch(`${gatewayUrl}${route}`, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    // not JSON
  }
  return { status: response.status, json, text };
}

// A user created through the admin API, signed in.
export async function signedInUser(name) {
  const password = 'correct horse battery';
  const created = await gatewayCall('POST', '/admin/users', {
    admin: true,
    body: { username: name, email: `${name}@example.test`, password },
  });
  if (created.status >= 300) throw new Error(`cannot create ${name}: ${created.text}`);
  const login = await gatewayCall('POST', '/api/v1/auth/login', { body: { account: name, password } });
  if (login.status !== 200) throw new Error(`cannot sign in ${name}: ${login.text}`);
  return login.json;
}

// Calls the host bridge from the main document and reports how it settled.
export async function invoke(driver, command, args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__VANTOREL__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error }));`,
    command,
    args,
  );
}

// Settles like `promise`, or fails when it has not settled after `ms`: for
// WebDriver calls that would otherwise wait forever on a hung page.
export function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// Starts recording, in the page, the host events of the given names.
export async function recordEvents(driver, names) {
  await driver.executeScript(
    `window.__recordedEvents = window.__recordedEvents || [];
     window.__stopRecording = window.__stopRecording || [];
     for (const name of arguments[0]) {
       window.__stopRecording.push(window.__VANTOREL__.listen(name, (payload) => {
         window.__recordedEvents.push({ name, payload });
       }));
     }`,
    names,
  );
}

// The events recorded so far, oldest first.
export async function recordedEvents(driver) {
  return driver.executeScript('return window.__recordedEvents || []');
}

// Stops every recording and forgets what was recorded.
export async function stopRecordingEvents(driver) {
  await driver.executeScript(
    `for (const stop of window.__stopRecording || []) stop();
     window.__stopRecording = [];
     window.__recordedEvents = [];`,
  );
}


// Drags the given URIs with the mouse, as a person would, from a window of
// their own at the top left of the screen to the point (x, y) of the screen.
export async function dragUris(environment, uris, { x, y }) {
  const binary = path.join(environment.dir, 'drag_source');
  if (!existsSync(binary)) {
    const source = path.join(import.meta.dirname, 'drag_source.c');
    const flags = (await run('pkg-config', ['--cflags', '--libs', 'gtk+-3.0'])).stdout.trim().split(/\s+/);
    await run('cc', ['-o', binary, source, ...flags]);
  }
  const source = environment.group.start('drag-source', binary, uris, { env: environment.env });
  const exited = new Promise((resolve) => source.once('exit', resolve));
  const xdotool = (...args) => run('xdotool', args, { env: environment.env });
  const window = (await xdotool('search', '--sync', '--name', 'vantorel drag source')).stdout.trim().split('\n')[0];
  await xdotool('windowmove', '--sync', window, 0, 0);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await xdotool('mousemove', '--sync', 60, 60);
  await xdotool('mousedown', '1');
  // A drag starts only after the pointer has moved a little with the button held.
  const steps = 20;
  for (let i = 1; i <= steps; i += 1) {
    await xdotool('mousemove', Math.round(60 + ((x - 60) * i) / steps), Math.round(60 + ((y - 60) * i) / steps));
    await new Promise((resolve) => setTimeout(resolve, 40));
  }
  await new Promise((resolve) => setTimeout(resolve, 300));
  await xdotool('mouseup', '1');
  await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
}

// Puts content on the clipboard from a program of its own that holds it until
// `stop` is called: { image: [width, height] } or { uris: [...] }.
export async function holdClipboard(environment, content) {
  const binary = path.join(environment.dir, 'clipboard_source');
  if (!existsSync(binary)) {
    const source = path.join(import.meta.dirname, 'clipboard_source.c');
    const flags = (await run('pkg-config', ['--cflags', '--libs', 'gtk+-3.0'])).stdout.trim().split(/\s+/);
    await run('cc', ['-o', binary, source, ...flags]);
  }
  const ready = path.join(environment.dir, `clipboard-ready-${Date.now()}`);
  const args = content.image ? ['image', ...content.image.map(String)] : ['uris', ...content.uris];
  const holder = environment.group.start('clipboard-source', binary, [ready, ...args], { env: environment.env });
  await waitFor(() => existsSync(ready), { what: 'the clipboard source' });
  return {
    stop: () => {
      const exited = new Promise((resolve) => holder.once('exit', resolve));
      holder.kill('SIGTERM');
      return exited;
    },
  };
}

// The screen point under the middle of a page element. The offset from the page's client area to
// the screen is learnt from where the page sees a pointer that xdotool moves, so it holds whatever
// the window's position and frame.
export async function screenPointOf(environment, element) {
  const xdotool = (...args) => run('xdotool', args, { env: environment.env });
  await environment.driver.executeScript(
    `window.__pointerSeen = null;
     window.addEventListener('mousemove', (event) => {
       window.__pointerSeen = { x: event.clientX, y: event.clientY };
     }, { capture: true });`,
  );
  const probe = { x: 700, y: 500 };
  await xdotool('mousemove', '--sync', probe.x - 10, probe.y - 10);
  await xdotool('mousemove', '--sync', probe.x, probe.y);
  // The page hears the last move a little later than the X server makes it.
  await new Promise((resolve) => setTimeout(resolve, 200));
  const seenAt = await waitFor(() => environment.driver.executeScript('return window.__pointerSeen'), {
    what: 'the page to see the pointer',
  });
  const middle = await environment.driver.executeScript(
    `const box = arguments[0].getBoundingClientRect();
     return { x: box.left + box.width / 2, y: box.top + box.height / 2 };`,
    element,
  );
  return {
    x: Math.round(middle.x + probe.x - seenAt.x),
    y: Math.round(middle.y + probe.y - seenAt.y),
  };
}

// Presses keys through the X server into the main window, as a keyboard does. WebDriver's own key
// actions reach the page without passing the window's key handlers, so what only the host may
// see (a paste shortcut, say) needs these.
export async function pressKeysInMainWindow(environment, ...keys) {
  const xdotool = (...args) => run('xdotool', args, { env: environment.env });
  const { host } = hostProcesses(environment);
  const windows = (await xdotool('search', '--onlyvisible', '--pid', String(host))).stdout.trim().split('\n');
  await xdotool('windowactivate', '--sync', windows[0]);
  await xdotool('key', '--clearmodifiers', ...keys);
}

// The host's own process and its web content process, as WebKitWebDriver started them.
export function hostProcesses(environment) {
  const driverProcess = environment.group.children.find((child) => child.spawnargs[0] === 'WebKitWebDriver');
  const tree = driverProcess ? descendantsOf(driverProcess.pid) : [];
  const host = tree.find((entry) => entry.name === path.basename(hostBinary).slice(0, 15));
  const web = tree.find((entry) => entry.name === 'WebKitWebProces');
  if (!host || !web) throw new Error(`host processes not found among ${JSON.stringify(tree)}`);
  return { host: host.pid, web: web.pid };
}

export { waitFor };
