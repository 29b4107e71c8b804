// Child processes of a test run: started with an argument vector, logged to
// a file, and stopped (whole process group) when the run ends.
import { spawn } from 'node:child_process';
import { createWriteStream, readdirSync, readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

// Every group still running; a test run that is interrupted or times out
// takes its display, gateway and host down with it instead of leaving them
// behind (holding the gateway's fixed port).
const liveGroups = new Set();

function killLiveGroups() {
  for (const group of liveGroups) {
    for (const child of group.children) {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
  }
}

process.on('exit', killLiveGroups);
for (const [signal, code] of [['SIGINT', 130], ['SIGTERM', 143]]) {
  process.on(signal, () => {
    killLiveGroups();
    process.exit(code);
  });
}

export class ProcessGroup {
  constructor(logDir) {
    this.logDir = logDir;
    this.children = [];
    liveGroups.add(this);
  }

  start(name, command, args, options = {}) {
    const log = createWriteStream(path.join(this.logDir, `${name}.log`), { flags: options.append ? 'a' : 'w' });
    const child = spawn(command, args, {
      env: options.env ?? process.env,
      stdio: [options.input === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe', ...(options.extraStdio ?? [])],
      detached: true,
    });
    if (options.input !== undefined) child.stdin.end(options.input);
    child.stdout.pipe(log);
    child.stderr.pipe(log);
    child.logPath = path.join(this.logDir, `${name}.log`);
    this.children.push(child);
    return child;
  }

  // Ends one child (its whole process group) and forgets it.
  async stop(child) {
    this.children = this.children.filter((other) => other !== child);
    await stopChild(child);
  }

  async stopAll() {
    for (const child of this.children.reverse()) await stopChild(child);
    this.children = [];
    liveGroups.delete(this);
  }
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    return;
  }
  const timeout = new Promise((resolve) => setTimeout(resolve, 3000, 'timeout'));
  if ((await Promise.race([exited, timeout])) === 'timeout') {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // already gone
    }
    await exited;
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function waitFor(check, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

export async function portAccepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// The processes started, directly or not, by the process `pid`, each with its command name as the
// kernel shows it (cut to 15 characters).
export function descendantsOf(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      // The name sits in parentheses and may itself hold spaces or parentheses.
      const close = stat.lastIndexOf(')');
      const name = stat.slice(stat.indexOf('(') + 1, close);
      const parent = Number(stat.slice(close + 2).split(' ')[1]);
      parents.set(Number(entry), { name, parent });
    } catch {
      // gone meanwhile
    }
  }
  const found = [];
  const wanted = new Set([pid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [child, { name, parent }] of parents) {
      if (wanted.has(parent) && !wanted.has(child)) {
        wanted.add(child);
        found.push({ pid: child, name });
        grew = true;
      }
    }
  }
  return found;
}

// Resident memory of a process in KiB (VmRSS), or null once it is gone.
export function residentKiB(pid) {
  try {
    const match = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return match ? Number(match[1]) : null;
  } catch {
    return null;
  }
}
