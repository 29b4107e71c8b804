#!/usr/bin/env node
// Start-up benchmark: time from process start to the first contentful paint
// of the built front end, and the summed PSS of the program and its web-view
// processes once loaded, for the host and for WebKitGTK's MiniBrowser showing
// the same built page, alternating in one run. Prints medians and ratios.
// The host built for the benchmark also writes when its main window's first
// frame is drawn ("first-frame <ms since the epoch>" on its error output);
// that is set against MiniBrowser's first contentful paint. One more start of
// the host at the end saves its first frames (VANTOREL_FRAME_SHOTS) and
// checks that the first is all white and that no frame before the page's
// shows a colour that is neither white nor one of the page's.
// Each start gets a session bus of its own, which goes away with everything
// the bus started, so no run leaves a bus or accessibility daemons behind.
//
//   node bench/startup/run.mjs [runs]     (build first: ./scripts/build bench)
import { execFileSync, spawn } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const root = path.resolve(import.meta.dirname, '..', '..');
const runs = Number(process.argv[2] ?? 5);
const beaconPort = 8796;
const distDir = path.join(root, 'build-bench/ui-dist');
const hostBinary = path.join(root, 'build-bench/src/main/vantorel');
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const settleMs = 2000;

for (const file of [distDir, hostBinary, miniBrowser]) {
  if (!existsSync(file)) {
    console.error(`missing ${file}; build with ./scripts/build bench`);
    process.exit(2);
  }
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
let paintWaiter = null;
const server = http.createServer((request, response) => {
  if (request.method === 'POST' && request.url === '/paint') {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      response.end();
      paintWaiter?.(Number(body));
    });
    return;
  }
  const file = path.join(distDir, path.normalize(request.url.split('?')[0]).replace(/^(\.\.[/\\])+/, ''));
  const target = existsSync(file) && statSync(file).isFile() ? file : path.join(distDir, 'index.html');
  response.writeHead(200, { 'Content-Type': types[path.extname(target)] ?? 'application/octet-stream' });
  createReadStream(target).pipe(response);
});
await new Promise((resolve) => server.listen(beaconPort, '127.0.0.1', resolve));

const children = [];
function start(command, args, env, stdio = 'ignore') {
  const child = spawn(command, args, { env, stdio, detached: true });
  children.push(child);
  return child;
}
function stop(child) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    // gone already
  }
}
process.on('exit', () => children.forEach(stop));

const baseEnv = { ...process.env, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1' };
const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
  stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  detached: true,
});
children.push(xvfb);
baseEnv.DISPLAY = await new Promise((resolve) => {
  let text = '';
  xvfb.stdio[3].on('data', (chunk) => {
    text += chunk;
    if (text.includes('\n')) resolve(`:${text.trim()}`);
  });
});
start('openbox', ['--sm-disable'], baseEnv);
await new Promise((resolve) => setTimeout(resolve, 500));

function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), Number(fields[1]));
    } catch {
      // exited meanwhile
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) {
    for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  }
  return tree;
}

// Summed PSS, and the private part of it (pages no other process maps),
// which does not move with what else on the machine shares the libraries.
function memoryKiB(pids) {
  let pss = 0;
  let own = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
      pss += field('Pss');
      own += field('Private_Clean') + field('Private_Dirty');
    } catch {
      // exited meanwhile
    }
  }
  return { pss, own };
}

function killTree(pid) {
  for (const each of descendants(pid).reverse()) {
    try {
      process.kill(each, 'SIGKILL');
    } catch {
      // gone already
    }
  }
}

async function startSessionBus(env) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=3'], {
    env,
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    detached: true,
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    bus.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    bus.once('exit', (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return { bus, address };
}

// The host's mark of its first drawn frame, from its error output.
function firstFrame(child) {
  return new Promise((resolve) => {
    let text = '';
    child.stderr.on('data', (chunk) => {
      text += chunk;
      const match = text.match(/^first-frame (\d+)$/m);
      if (match) resolve(Number(match[1]));
    });
    child.once('exit', () => resolve(null));
  });
}

async function measure(subject, extraEnv = {}) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'vantorel-bench-'));
  const env = {
    ...baseEnv,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    ...extraEnv,
  };
  const { bus, address } = await startSessionBus(env);
  env.DBUS_SESSION_BUS_ADDRESS = address;
  const painted = new Promise((resolve, reject) => {
    paintWaiter = resolve;
    setTimeout(() => reject(new Error(`${subject} did not paint within 30 s`)), 30000);
  });
  const startedAt = Date.now();
  const child =
    subject === 'host'
      ? start(hostBinary, [], env, ['ignore', 'ignore', 'pipe'])
      : start(miniBrowser, [`http://127.0.0.1:${beaconPort}/index.html`], env);
  const framed = subject === 'host' ? firstFrame(child) : Promise.resolve(null);
  try {
    const paintedAt = await painted;
    await new Promise((resolve) => setTimeout(resolve, settleMs));
    const framedAt = await framed;
    return {
      paintMs: paintedAt - startedAt,
      frameMs: framedAt === null ? null : framedAt - startedAt,
      ...(({ pss, own }) => ({ pssMiB: pss / 1024, ownMiB: own / 1024 }))(memoryKiB(descendants(child.pid))),
    };
  } finally {
    paintWaiter = null;
    stop(child);
    killTree(bus.pid);
    await new Promise((resolve) => setTimeout(resolve, 300));
    rmSync(home, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Every process a start left running still carries its temporary home.
function benchProcesses() {
  const found = new Set();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').includes(`HOME=${path.join(os.tmpdir(), 'vantorel-bench-')}`)) {
        found.add(Number(entry));
      }
    } catch {
      // exited meanwhile, or not ours to read
    }
  }
  return found;
}
const runningBefore = benchProcesses();

// The colours of a PNG, read as a binary PPM through convert.
function coloursOf(file) {
  const ppm = execFileSync('convert', [file, 'ppm:-'], { maxBuffer: 64 * 1024 * 1024 });
  // "P6", width, height, largest value, each after white space; then the samples.
  let at = 0;
  const fields = [];
  while (fields.length < 4) {
    while (/\s/.test(String.fromCharCode(ppm[at]))) at++;
    const from = at;
    while (!/\s/.test(String.fromCharCode(ppm[at]))) at++;
    fields.push(ppm.subarray(from, at).toString());
  }
  const raw = ppm.subarray(at + 1);
  const colours = new Map();
  for (let i = 0; i + 2 < raw.length; i += 3) {
    const colour = (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2];
    colours.set(colour, (colours.get(colour) ?? 0) + 1);
  }
  return colours;
}

// One more start of the host saving its first frames, until its page has drawn.
async function captureFirstFrames() {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'vantorel-frames-'));
  try {
    await measure('host', { VANTOREL_FRAME_SHOTS: folder });
    const files = readdirSync(folder).filter((name) => name.endsWith('.png')).sort();
    if (files.length === 0) return { frames: 0 };
    const frames = files.map((name) => coloursOf(path.join(folder, name)));
    const page = frames[frames.length - 1];
    const hex = (colour) => `#${colour.toString(16).padStart(6, '0')}`;
    const allWhite = (colours) => colours.size === 1 && colours.has(0xffffff);
    // Each frame by its commonest colour and that colour's share: a flash of
    // the window's ground or of black shows as a frame led by grey or black.
    const leads = frames.map((colours) => {
      const [colour, count] = [...colours].reduce((a, b) => (b[1] > a[1] ? b : a));
      const total = [...colours.values()].reduce((a, b) => a + b, 0);
      return `${hex(colour)} ${Math.round((100 * count) / total)}%`;
    });
    const firstPage = frames.findIndex((colours) => !allWhite(colours));
    const strangers = new Set();
    for (const colours of frames.slice(0, -1)) {
      for (const colour of colours.keys()) if (colour !== 0xffffff && !page.has(colour)) strangers.add(hex(colour));
    }
    return {
      frames: files.length,
      firstAllWhite: allWhite(frames[0]),
      firstColours: [...frames[0].keys()].slice(0, 5).map(hex),
      whiteBeforePage: firstPage === -1 ? files.length : firstPage,
      leads,
      strangers: [...strangers].slice(0, 10),
    };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

let shots = null;
const results = { host: [], minibrowser: [] };
try {
  for (let run = 0; run < runs; run++) {
    for (const subject of run % 2 ? ['minibrowser', 'host'] : ['host', 'minibrowser']) {
      const result = await measure(subject);
      results[subject].push(result);
      const frame = result.frameMs === null ? '' : `, first frame ${result.frameMs} ms`;
      console.log(`run ${run + 1} ${subject.padEnd(11)} first paint ${result.paintMs} ms${frame}, PSS ${result.pssMiB.toFixed(1)} MiB (private ${result.ownMiB.toFixed(1)})`);
    }
  }
  shots = await captureFirstFrames();
} finally {
  server.close();
  children.forEach(stop);
}

const summary = (subject) => ({
  paint: median(results[subject].map((r) => r.paintMs)),
  frame: median(results[subject].map((r) => r.frameMs).filter((ms) => ms !== null)),
  pss: median(results[subject].map((r) => r.pssMiB)),
  own: median(results[subject].map((r) => r.ownMiB)),
});
const host = summary('host');
const mini = summary('minibrowser');
console.log(`host:        first paint ${host.paint} ms, PSS ${host.pss.toFixed(1)} MiB, private ${host.own.toFixed(1)} MiB (medians of ${runs})`);
console.log(`MiniBrowser: first paint ${mini.paint} ms, PSS ${mini.pss.toFixed(1)} MiB, private ${mini.own.toFixed(1)} MiB (medians of ${runs})`);
console.log(`host:        first drawn frame ${host.frame} ms (median of ${runs})`);
console.log(`time ratio   ${(host.paint / mini.paint).toFixed(3)} (target <= 0.5)`);
console.log(`frame ratio  ${(host.frame / mini.paint).toFixed(3)} (first drawn frame against MiniBrowser's first paint, target <= 0.25)`);
console.log(`memory ratio ${(host.pss / mini.pss).toFixed(3)} (target <= 0.7); private only ${(host.own / mini.own).toFixed(3)}`);
if (shots?.frames) {
  console.log(
    `first frames: ${shots.frames} saved; the first ${shots.firstAllWhite ? 'all #ffffff' : `NOT all white (${shots.firstColours.join(' ')})`}; ` +
      `${shots.whiteBeforePage} all white before the first with the page`,
  );
  console.log(`  each frame's commonest colour: ${shots.leads.join(', ')}`);
  console.log(
    shots.strangers.length
      ? `  colours in earlier frames that the last frame lacks: ${shots.strangers.join(' ')}`
      : '  no earlier frame has a colour the last frame lacks',
  );
} else {
  console.log('first frames: none saved');
}
await new Promise((resolve) => setTimeout(resolve, 500));
console.log(`processes left behind: ${[...benchProcesses()].filter((pid) => !runningBefore.has(pid)).length}`);
process.exit(0);
