#!/usr/bin/env node
// Start-up benchmark: time from process start to the first contentful paint
// of the built front end, and the summed PSS of the program and its web-view
// processes once loaded, for the host and for WebKitGTK's MiniBrowser showing
// the same built page, alternating in one run. Prints medians and ratios.
// Each start gets a session bus of its own, which goes away with everything
// the bus started, so no run leaves a bus or accessibility daemons behind.
//
//   node bench/startup/run.mjs [runs]     (build first: ./scripts/build bench)
import { spawn } from 'node:child_process';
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
function start(command, args, env) {
  const child = spawn(command, args, { env, stdio: 'ignore', detached: true });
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

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const match = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (match) total += Number(match[1]);
    } catch {
      // exited meanwhile
    }
  }
  return total;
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

async function measure(subject) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'vantorel-bench-'));
  const env = {
    ...baseEnv,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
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
      ? start(hostBinary, [], env)
      : start(miniBrowser, [`http://127.0.0.1:${beaconPort}/index.html`], env);
  try {
    const paintedAt = await painted;
    await new Promise((resolve) => setTimeout(resolve, settleMs));
    return { paintMs: paintedAt - startedAt, pssMiB: pssKiB(descendants(child.pid)) / 1024 };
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

const results = { host: [], minibrowser: [] };
try {
  for (let run = 0; run < runs; run++) {
    for (const subject of run % 2 ? ['minibrowser', 'host'] : ['host', 'minibrowser']) {
      const result = await measure(subject);
      results[subject].push(result);
      console.log(`run ${run + 1} ${subject.padEnd(11)} first paint ${result.paintMs} ms, PSS ${result.pssMiB.toFixed(1)} MiB`);
    }
  }
} finally {
  server.close();
  children.forEach(stop);
}

const summary = (subject) => ({
  paint: median(results[subject].map((r) => r.paintMs)),
  pss: median(results[subject].map((r) => r.pssMiB)),
});
const host = summary('host');
const mini = summary('minibrowser');
console.log(`host:        first paint ${host.paint} ms, PSS ${host.pss.toFixed(1)} MiB (medians of ${runs})`);
console.log(`MiniBrowser: first paint ${mini.paint} ms, PSS ${mini.pss.toFixed(1)} MiB (medians of ${runs})`);
console.log(`time ratio   ${(host.paint / mini.paint).toFixed(3)} (target <= 0.9)`);
console.log(`memory ratio ${(host.pss / mini.pss).toFixed(3)} (target <= 0.9)`);
await new Promise((resolve) => setTimeout(resolve, 500));
console.log(`processes left behind: ${[...benchProcesses()].filter((pid) => !runningBefore.has(pid)).length}`);
process.exit(0);
