#!/usr/bin/env node
// Results gallery benchmark, in the real app (the test-hooks host driven over
// WebDriver) against the local gateway holding 1000 finished image tasks for
// the signed-in user. Figures come from user-timing marks and request times
// read over WebDriver, and from the CPU time of the web process's main thread
// (its scheduler statistics, so other load on the machine does not count):
//   - time to the first full wall: every card on the page and every card on
//     screen showing its image; baseline: the same user-visible moment for an
//     account without tasks (the page's fixed cost);
//   - main-thread time of one 5-second poll answering unchanged data (target
//     under 4 ms, no card re-rendered) and of one in which a single task
//     changed (one card re-rendered), each a window around the poll with no
//     WebDriver call inside; baseline: a window of the same length between two
//     polls in which the page fetches the same list bare (fetch and read its
//     bytes, nothing else; the one WebDriver call that starts it counts too),
//     the least any poll of that list can cost.
//
//   node bench/gallery/run.mjs [runs]            (build first: ./scripts/build e2e)
//   node bench/gallery/run.mjs --soak [minutes]  (by hand; 60 minutes by default)
//
// The soak keeps polling and opens and closes results in the lightbox; at the
// end the live object URLs must equal the previews still held (all shown by
// their cards) and the web process's memory must be within 5% of where it was
// after the first ten minutes.
//
// VANTOREL_HOST_BIN and VANTOREL_GATEWAY_BIN choose other builds, as in e2e/.
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { gatewayCall, gatewayUrl, invoke, signedInUser, startEnvironment, stopEnvironment, waitFor } from '../../e2e/support/harness.mjs';

// selenium-webdriver is installed for the end-to-end suite only.
const { By, Key } = createRequire(path.resolve(import.meta.dirname, '../../e2e/package.json'))('selenium-webdriver');

const taskCount = 1000;
const soak = process.argv[2] === '--soak';
const runs = soak ? 1 : Number(process.argv[2] ?? 3);
const soakMinutes = soak ? Number(process.argv[3] ?? 60) : 0;
const settleMs = 300;
const pollTargetMs = 4;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;
const sleep = (time) => new Promise((resolve) => setTimeout(resolve, time));

// Installed in each freshly loaded document: counts object URLs, notes every
// task-list request, so a poll can be found and timed from outside, and takes the
// page's user-timing marks as they are made (the page keeps none on its timeline).
const instrument = `
  if (!window.__galleryBench) {
    const bench = { live: new Set(), polls: [], waiters: [], walls: [], cardCommits: 0 };
    const take = (entries) => {
      for (const entry of entries) {
        if (entry.name === 'gallery:wall') bench.walls.push(entry.startTime);
        else if (entry.name === 'gallery:card-commit') bench.cardCommits += 1;
      }
    };
    const marks = new PerformanceObserver((list) => take(list.getEntries()));
    marks.observe({ entryTypes: ['mark'] });
    // Observers hear of marks a little later; a reader takes what is still on its way first.
    bench.takeMarks = () => take(marks.takeRecords());
    const create = URL.createObjectURL.bind(URL);
    const revoke = URL.revokeObjectURL.bind(URL);
    URL.createObjectURL = (blob) => { const url = create(blob); bench.live.add(url); return url; };
    URL.revokeObjectURL = (url) => { bench.live.delete(url); revoke(url); };
    const fetchOriginal = window.fetch;
    window.fetch = function (input, init) {
      const url = String(input instanceof Request ? input.url : input);
      const method = (init && init.method) || (input instanceof Request ? input.method : 'GET');
      const started = performance.now();
      const answer = fetchOriginal.apply(this, arguments);
      if (method === 'GET' && /\\/api\\/v1\\/tasks$/.test(url)) {
        const poll = { started, responded: null };
        bench.polls.push(poll);
        answer.finally(() => { poll.responded = performance.now(); }).catch(() => {});
        for (const waiter of bench.waiters.splice(0)) waiter(poll);
      }
      return answer;
    };
    window.__galleryBench = bench;
  }`;

// Opens the gallery and waits until all cards stand and every card on screen shows its image.
const openWall = `
  const done = arguments[arguments.length - 1];
  const expected = arguments[0];
  const opened = performance.now();
  location.hash = '#/results';
  const onScreen = (element) => {
    const box = element.getBoundingClientRect();
    return box.bottom > 0 && box.top < innerHeight && box.right > 0 && box.left < innerWidth;
  };
  const check = () => {
    const cards = document.querySelectorAll('.results-gallery-wall .gallery-card');
    const empty = document.querySelector('.results-gallery-empty');
    const ready = expected === 0 ? empty !== null : cards.length >= expected &&
      [...cards].filter(onScreen).every((card) => {
        const image = card.querySelector('img.gallery-card-image');
        return image && image.complete && image.naturalWidth > 0;
      });
    if (!ready) return requestAnimationFrame(check);
    window.__galleryBench.takeMarks();
    const wall = window.__galleryBench.walls.find((time) => time >= opened);
    done({ full: performance.now() - opened, wall: wall === undefined ? null : wall - opened, cards: cards.length,
           shown: [...cards].filter(onScreen).length });
  };
  requestAnimationFrame(check);`;

// What stands on the wall, for a report when it never completes.
const wallState = `
  const cards = [...document.querySelectorAll('.results-gallery-wall .gallery-card')];
  const onScreen = cards.filter((card) => { const box = card.getBoundingClientRect(); return box.bottom > 0 && box.top < innerHeight; });
  return {
    hash: location.hash,
    cards: cards.length,
    onScreen: onScreen.length,
    waiting: onScreen.filter((card) => { const image = card.querySelector('img.gallery-card-image'); return !image || !image.complete || !image.naturalWidth; })
      .map((card) => card.dataset.taskId + ':' + (card.querySelector('img') ? 'loading' : card.querySelector('.gallery-card-placeholder') ? 'placeholder' : 'nothing')),
    text: document.body.innerText.slice(0, 200),
  };`;

// Resolves once the next poll has answered and its updates have settled.
const nextPollSettled = `
  const done = arguments[arguments.length - 1];
  const settle = arguments[0];
  const bench = window.__galleryBench;
  new Promise((resolve) => bench.waiters.push(resolve)).then(async (poll) => {
    while (poll.responded === null) await new Promise((resolve) => setTimeout(resolve, 10));
    setTimeout(done, settle);
  });`;

// The last poll in epoch milliseconds, and how many card commits the page has marked so far.
const pollLog = `
  const bench = window.__galleryBench;
  const poll = bench.polls.at(-1);
  bench.takeMarks();
  return {
    started: performance.timeOrigin + poll.started,
    responded: performance.timeOrigin + poll.responded,
    cardCommits: bench.cardCommits,
  };`;

// The same request the poll makes, with nothing done with the answer but reading its bytes.
const bareFetch = `
  const done = arguments[arguments.length - 1];
  fetch(arguments[0] + '/api/v1/tasks', { headers: { Authorization: 'Bearer ' + arguments[1], 'Content-Type': 'application/json' } })
    .then((response) => response.arrayBuffer())
    .then(() => done(null), (error) => done(String(error)));`;

const liveUrls = `
  const media = document.querySelectorAll('img[src^="blob:"], video[src^="blob:"], audio[src^="blob:"]');
  return { live: window.__galleryBench.live.size, shown: new Set([...media].map((element) => element.src)).size };`;

function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // exited meanwhile
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  return tree;
}

function webProcesses(environment) {
  const driverProcess = environment.group.children.find((child) => child.spawnfile === 'WebKitWebDriver');
  return descendants(driverProcess.pid).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces';
    } catch {
      return false;
    }
  });
}

function webProcessPssMiB(environment) {
  let total = 0;
  for (const pid of webProcesses(environment)) {
    try {
      total += Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)[1]);
    } catch {
      // exited meanwhile
    }
  }
  return total / 1024;
}

// Nanoseconds the main threads of the web processes have spent on a CPU, in milliseconds.
function mainThreadCpuMs(environment) {
  let total = 0;
  for (const pid of webProcesses(environment)) {
    try {
      total += Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]);
    } catch {
      // exited meanwhile
    }
  }
  return total / 1e6;
}

const sleepUntil = (time) => sleep(Math.max(0, time - Date.now()));

async function signIn(driver, name, tasks) {
  const auth = await signedInUser(name);
  if (tasks > 0) {
    const seeded = await gatewayCall('POST', '/admin/tasks/seed', {
      admin: true,
      body: { user: name, count: tasks, workflow_key: 'text_to_image', status: 'succeeded', prompt: '基准测试：雨夜的霓虹街道' },
    });
    if (seeded.status !== 200) throw new Error(`seeding failed: ${seeded.text}`);
  }
  const list = await gatewayCall('GET', '/api/v1/tasks', { token: auth.access_token });
  // The gateway draws a result when it is first fetched; draw those the first wall shows beforehand.
  await Promise.all(
    list.json.slice(0, 64).map((task) => gatewayCall('GET', `/api/v1/tasks/${task.id}/artifact`, { token: auth.access_token })),
  );
  const state = { user_id: auth.user_id, access_token: auth.access_token, refresh_token: auth.refresh_token };
  const saved = await invoke(driver, 'save_auth_state', { state });
  if (!saved.ok) throw new Error(`cannot store the session: ${saved.error}`);
  return { auth, ids: list.json.map((task) => task.id) };
}

// A fresh document on the workbench, signed in and instrumented.
async function freshDocument(driver) {
  await driver.executeScript(`location.hash = '#/workbench'`);
  await driver.navigate().refresh();
  try {
    await waitFor(async () => (await driver.findElements(By.css('.nav-link'))).length > 0, {
      timeout: 30000,
      what: 'the signed-in shell',
    });
  } catch (error) {
    const text = await driver.executeScript('return document.body.innerText');
    throw new Error(`${error.message}; the page reads: ${text.slice(0, 400)}`);
  }
  await driver.executeScript(instrument);
}

async function wallTimes(environment, expected) {
  const times = [];
  for (let run = 0; run < runs; run++) {
    await freshDocument(environment.driver);
    await sleep(1000);
    const cpuBefore = mainThreadCpuMs(environment);
    let time;
    try {
      time = await environment.driver.executeAsyncScript(openWall, expected);
    } catch (error) {
      const state = await environment.driver.executeScript(wallState);
      throw new Error(`${error.message}; the wall: ${JSON.stringify(state)}`);
    }
    times.push({ ...time, cpu: mainThreadCpuMs(environment) - cpuBefore });
  }
  return times;
}

const pollWindowMs = 1200;
const pollCount = 7;
const pollLeadMs = 400;

// One poll's main-thread time: aligned on a poll, the bare-fetch window comes half a second later and the
// poll window opens shortly before the next poll, five seconds after the first.
async function pollSample(environment, change, bare) {
  const { driver } = environment;
  try {
    await driver.executeAsyncScript(nextPollSettled, settleMs);
  } catch (error) {
    const state = await driver.executeScript(
      `return { polls: window.__galleryBench.polls.length, visibility: document.visibilityState, hash: location.hash }`,
    );
    throw new Error(`${error.message}; the page: ${JSON.stringify(state)}`);
  }
  const first = await driver.executeScript(pollLog);
  if (change) await change();
  const bareStart = Date.now() + 500;
  await sleepUntil(bareStart);
  const q0 = mainThreadCpuMs(environment);
  const failed = await driver.executeAsyncScript(bareFetch, bare.gateway, bare.token);
  if (failed) throw new Error(`the bare fetch failed: ${failed}`);
  await sleepUntil(bareStart + pollWindowMs);
  const q1 = mainThreadCpuMs(environment);
  const pollStart = first.started + 5000 - pollLeadMs;
  await sleepUntil(pollStart);
  const p0 = mainThreadCpuMs(environment);
  await sleepUntil(pollStart + pollWindowMs);
  const p1 = mainThreadCpuMs(environment);
  const next = await driver.executeScript(pollLog);
  const inside = next.started > pollStart && next.responded + settleMs < pollStart + pollWindowMs && next.started !== first.started;
  return {
    inside,
    poll: p1 - p0,
    bare: q1 - q0,
    network: next.responded - next.started,
    cardCommits: next.cardCommits - first.cardCommits,
  };
}

async function pollSamples(environment, count, bare, change) {
  const samples = [];
  for (let attempt = 0; samples.length < count && attempt < count * 3; attempt++) {
    const sample = await pollSample(environment, change, bare);
    if (sample.inside) samples.push(sample);
  }
  if (samples.length < count) throw new Error('polls did not fall inside their windows');
  return samples;
}

async function measure(environment) {
  const { driver } = environment;
  await driver.manage().setTimeouts({ script: 120000 });

  await signIn(driver, 'bench-empty', 0);
  const empty = await wallTimes(environment, 0);

  const { ids, auth } = await signIn(driver, 'bench', taskCount);
  const bare = { gateway: gatewayUrl, token: auth.access_token };
  const full = await wallTimes(environment, taskCount);
  const last = full.at(-1);
  console.log(`cards on the wall: ${last.cards}, on screen: ${last.shown}`);

  // The same poll with the gallery closed: what the shared task list costs without the wall.
  await driver.executeScript(`location.hash = '#/workbench'`);
  await sleep(1000);
  const elsewhere = await pollSamples(environment, pollCount, bare);
  await driver.executeScript(`location.hash = '#/results'`);
  // Let the previews settle before timing polls.
  await sleep(3000);
  const unchanged = await pollSamples(environment, pollCount, bare);
  let changes = 0;
  const changed = await pollSamples(environment, pollCount, bare, async () => {
    const id = ids[20 + (changes++ % 40)];
    const moved = await gatewayCall('POST', `/admin/tasks/${id}/status`, { admin: true, body: { status: 'succeeded' } });
    if (moved.status >= 300) throw new Error(`cannot change a task: ${moved.text}`);
  });

  const column = (list, key) => median(list.map((item) => item[key]));
  console.log(`\nfirst full wall (median of ${runs}, each in a fresh document; wall clock and main-thread CPU)`);
  console.log(`  empty account (baseline)      ${ms(column(empty, 'full'))}   CPU ${ms(column(empty, 'cpu'))}`);
  console.log(`  ${taskCount} tasks: cards committed   ${ms(column(full, 'wall'))}`);
  console.log(
    `  ${taskCount} tasks: full wall         ${ms(column(full, 'full'))}   CPU ${ms(column(full, 'cpu'))}   ` +
      `ratio ${(column(full, 'full') / column(empty, 'full')).toFixed(1)}x`,
  );

  const report = (label, samples, expectedCommits) => {
    const poll = column(samples, 'poll');
    const bare = column(samples, 'bare');
    const net = median(samples.map((sample) => sample.poll - sample.bare));
    const commits = samples.map((sample) => sample.cardCommits);
    console.log(`\n${label} (median of ${samples.length}; windows of ${pollWindowMs} ms, network ${ms(column(samples, 'network'))})`);
    console.log(`  main thread, poll window      ${ms(poll)}   (samples ${samples.map((sample) => sample.poll.toFixed(1)).join(', ')})`);
    console.log(`  main thread, bare fetch       ${ms(bare)}   (baseline; poll ratio ${(poll / Math.max(bare, 0.01)).toFixed(2)}x)`);
    console.log(`  poll less bare fetch          ${ms(net)}`);
    console.log(`  cards re-rendered             ${commits.join(', ')} (expected ${expectedCommits})`);
    return { poll, commitsOk: commits.every((count) => count === expectedCommits) };
  };
  report('poll with unchanged data, gallery closed (the task list alone)', elsewhere, 0);
  const same = report('poll with unchanged data', unchanged, 0);
  const one = report('poll with one changed task', changed, 1);
  const pass = same.poll < pollTargetMs && same.commitsOk && one.commitsOk;
  console.log(`\nunchanged poll under ${pollTargetMs} ms with no card re-rendered, one card for one change: ${pass ? 'yes' : 'NO'}`);
  return pass;
}

async function soakRun(environment) {
  const { driver } = environment;
  await driver.manage().setTimeouts({ script: 120000 });
  await signIn(driver, 'bench', taskCount);
  await freshDocument(driver);
  await driver.executeAsyncScript(openWall, taskCount);

  const started = Date.now();
  const endAt = started + soakMinutes * 60_000;
  const referenceAt = started + Math.min(10, soakMinutes / 2) * 60_000;
  // The web process's size swings by a tenth with the collector and the picture just shown, so
  // each point is the median of the samples within a minute of it, taken after every round.
  const memory = [];
  const around = (time) =>
    median(memory.filter((sample) => Math.abs(sample.time - time) <= 60_000).map((sample) => sample.mib));
  let nextSample = started;
  let opened = 0;
  while (Date.now() < endAt) {
    const id = await driver.executeScript(`
      const cards = [...document.querySelectorAll('.results-gallery-wall .gallery-card[role="button"]')]
        .filter((card) => { const box = card.getBoundingClientRect(); return box.top >= 0 && box.bottom <= innerHeight; });
      return cards.length ? cards[Math.floor(Math.random() * cards.length)].dataset.taskId : null;`);
    if (id) {
      await driver.findElement(By.css(`[data-task-id="${id}"]`)).click();
      await waitFor(
        () => driver.executeScript(`const image = document.querySelector('.gallery-lightbox-image'); return image && image.complete;`),
        { timeout: 30000, what: 'the lightbox' },
      );
      await sleep(1500);
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      opened += 1;
    }
    await sleep(4500);
    memory.push({ time: Date.now(), mib: webProcessPssMiB(environment) });
    if (Date.now() >= nextSample) {
      const urls = await driver.executeScript(liveUrls);
      const minute = ((Date.now() - started) / 60000).toFixed(1);
      console.log(`${minute} min: ${opened} opened, web process ${memory.at(-1).mib.toFixed(1)} MiB, object URLs live ${urls.live}, shown ${urls.shown}`);
      nextSample += 60_000;
    }
  }
  await sleep(1000);
  const urls = await driver.executeScript(liveUrls);
  const reference = around(referenceAt);
  const final = around(memory.at(-1).time);
  const drift = ((final - reference) / reference) * 100;
  console.log(`\nafter ${soakMinutes} min and ${opened} lightbox openings:`);
  console.log(`  object URLs live ${urls.live}, previews held and shown ${urls.shown}: ${urls.live === urls.shown ? 'equal' : 'DIFFERENT'}`);
  console.log(`  web process ${final.toFixed(1)} MiB over the last minute against ${reference.toFixed(1)} MiB around minute ${((referenceAt - started) / 60000).toFixed(0)}: ${drift >= 0 ? '+' : ''}${drift.toFixed(1)}% (${Math.abs(drift) <= 5 ? 'within' : 'NOT within'} 5%)`);
  return urls.live === urls.shown && Math.abs(drift) <= 5;
}

let environment;
let passed = false;
// A soak is stopped by hand: take the display, the gateway and the host down with it.
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, async () => {
    await stopEnvironment(environment);
    process.exit(130);
  });
}
try {
  environment = await startEnvironment();
  passed = soak ? await soakRun(environment) : await measure(environment);
} finally {
  await stopEnvironment(environment);
}
process.exit(passed ? 0 : 1);
