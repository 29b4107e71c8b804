#!/usr/bin/env node
// Results gallery benchmark, in the real app (the test-hooks host driven over
// WebDriver) against the local gateway, with accounts holding no tasks, 100,
// 1,000 and 10,000 finished image tasks. Each figure is a ratio against a
// baseline measured in the same run, so a busy machine moves both alike:
//
//   - first full wall, with 1,000 and with 10,000 tasks (targets 2x and 3x);
//     baseline: the same user-visible moment for an account without tasks (the
//     page's fixed cost). Full means every card on screen shows its image and
//     the wall is as tall as all its results: every card is on the page, or a
//     wall that only keeps the cards near the screen spans the height of all.
//   - main-thread time of one 5-second poll answering unchanged data (target
//     0.25x, no card re-rendered) and of one in which a single task changed
//     (target 0.5x, that one card re-rendered), with 1,000 and 10,000 tasks,
//     each a window around the poll with no WebDriver call inside; baseline: a
//     window of the same length between two polls in which the page fetches
//     the same list bare on its own thread (fetch and read its bytes, nothing
//     else; the one WebDriver call that starts it counts too). Main-thread time
//     is the CPU time of the web process's main thread (its scheduler
//     statistics, so other load on the machine and the page's worker threads
//     do not count). The desktop host polls and compares the list in its own
//     process, on a thread of its own: that work is not the page's and does
//     not count either; what the page's thread spends on the host's message
//     and the update does. Polls are found by the gateway's log, which names
//     every GET of the list whoever sends it.
//   - one keystroke in the search field ("搜索作品") with 10,000 tasks, from the
//     key event to the frame after the wall changed (target 2x); baseline: the
//     same keystroke with 100 tasks. The tasks come in groups whose prompts
//     each carry a letter of their own; the key is one group's letter.
//   - scrolling the whole wall down and back up at a fixed speed, with 10,000
//     tasks: the longest gap between animation frames (target 2x); baseline:
//     the same scroll over 100 tasks, repeated until it has drawn as many
//     frames. Also the most preview data held at any moment of the scroll:
//     the sizes of the files behind the live object URLs (target 256 MB).
//
//   node bench/gallery/run.mjs [runs]            (build first: ./scripts/build e2e)
//   node bench/gallery/run.mjs --soak [minutes]  (by hand; 60 minutes by default)
//   node bench/gallery/run.mjs --polls           (the poll figures alone)
//   node bench/gallery/run.mjs --scroll          (the scroll figures alone)
//   node bench/gallery/run.mjs --keystroke       (the keystroke figures alone)
//
// The soak keeps polling and opens and closes results in the lightbox; at the
// end the live object URLs must equal the previews still held (all shown by
// their cards) and the web process's memory must be within 5% of where it was
// after the first ten minutes.
//
// VANTOREL_HOST_BIN and VANTOREL_GATEWAY_BIN choose other builds, as in e2e/.
import { existsSync, linkSync, readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { gatewayCall, gatewayUrl, invoke, signedInUser, startEnvironment, stopEnvironment, waitFor } from '../../e2e/support/harness.mjs';

// selenium-webdriver is installed for the end-to-end suite only.
const { By, Key } = createRequire(path.resolve(import.meta.dirname, '../../e2e/package.json'))('selenium-webdriver');

const soak = process.argv[2] === '--soak';
const pollsOnly = process.argv[2] === '--polls';
const scrollOnly = process.argv[2] === '--scroll';
const keystrokeOnly = process.argv[2] === '--keystroke';
// The keystroke figures alone also say where each keystroke's time went.
const verbose = keystrokeOnly;
const runs = soak || pollsOnly || scrollOnly || keystrokeOnly ? 1 : Number(process.argv[2] ?? 3);
const soakMinutes = soak ? Number(process.argv[3] ?? 60) : 0;
const settleMs = 300;
const mib = 1024 * 1024;

const targets = {
  wall1000: 2,
  wall10000: 3,
  unchangedPoll: 0.25,
  changedPoll: 0.5,
  keystroke: 2,
  frameGap: 2,
  previewBytes: 256 * mib,
};

// Each group's prompts carry a letter found nowhere else in a task (not in ids, which are
// hexadecimal, nor in the workflow, file, type, status or date texts), so typing it finds the group.
const groupLetters = ['h', 'j', 'k', 'l', 'q', 'r', 'v', 'w'];
const searchLetter = 'l';
const promptOf = (letter) => `基准测试：雨夜的霓虹街道 · 系列 ${letter}`;
const searchFieldName = '搜索作品';
const keystrokes = 5;
// Pixels per frame: about a row of cards on the benchmark's screen, a brisk scroll.
const scrollStep = 400;
// A page that cannot scroll 10,000 results in this time is far too slow anyway.
const scrollLimitMs = 180000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;
const mb = (value) => `${(value / mib).toFixed(1)} MB`;
const sleep = (time) => new Promise((resolve) => setTimeout(resolve, time));

// Installed in each freshly loaded document: counts object URLs and the bytes behind them, and takes
// the page's user-timing marks (its first wall, each card it commits) as they are made; the page
// keeps none on its timeline.
const instrument = `
  if (!window.__galleryBench) {
    const bench = { live: new Map(), liveBytes: 0, peakBytes: 0, walls: [], cardCommits: 0 };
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
    URL.createObjectURL = (blob) => {
      const url = create(blob);
      const size = blob && typeof blob.size === 'number' ? blob.size : 0;
      bench.live.set(url, size);
      bench.liveBytes += size;
      bench.peakBytes = Math.max(bench.peakBytes, bench.liveBytes);
      return url;
    };
    URL.revokeObjectURL = (url) => {
      if (bench.live.has(url)) {
        bench.liveBytes -= bench.live.get(url);
        bench.live.delete(url);
      }
      revoke(url);
    };
    bench.fetch = window.fetch.bind(window);
    window.__galleryBench = bench;
  }`;

// Opens the gallery and waits until the wall is full: every card on screen shows its image, and
// every result has its card on the page or the wall spans the height of them all.
const openWall = `
  const done = arguments[arguments.length - 1];
  const expected = arguments[0];
  const opened = performance.now();
  location.hash = '#/results';
  // Cards stand in the wall's order, so those on screen are found from the top; the rest are not touched.
  const onScreen = (cards) => {
    const found = [];
    for (const card of cards) {
      const box = card.getBoundingClientRect();
      if (box.top >= innerHeight) break;
      if (box.bottom > 0 && box.right > 0 && box.left < innerWidth) found.push(card);
    }
    return found;
  };
  const spansAll = (wall, cards) => {
    if (cards.length >= expected) return true;
    if (cards.length === 0) return false;
    const first = cards[0].getBoundingClientRect();
    let columns = 1;
    while (columns < cards.length && Math.abs(cards[columns].getBoundingClientRect().top - first.top) < 1) columns++;
    const pitch = columns < cards.length ? cards[columns].getBoundingClientRect().top - first.top : first.height;
    const needed = (Math.ceil(expected / columns) - 1) * pitch + first.height;
    const wallBox = wall.getBoundingClientRect();
    const below = document.scrollingElement.scrollHeight - (wallBox.top + scrollY);
    return Math.max(wall.scrollHeight, wallBox.height, below) >= needed - 1;
  };
  const check = () => {
    const wall = document.querySelector('.results-gallery-wall');
    const cards = wall ? wall.getElementsByClassName('gallery-card') : [];
    const empty = document.querySelector('.results-gallery-empty');
    const shown = expected === 0 ? [] : onScreen(cards);
    const ready = expected === 0 ? empty !== null : wall !== null && shown.length > 0 &&
      shown.every((card) => {
        const image = card.querySelector('img.gallery-card-image');
        // A page may hold an image back from drawing (while it decodes, say): only a drawn one shows.
        return image && image.complete && image.naturalWidth > 0 && getComputedStyle(image).visibility === 'visible';
      }) && spansAll(wall, cards);
    if (!ready) return requestAnimationFrame(check);
    window.__galleryBench.takeMarks();
    const mark = window.__galleryBench.walls.find((time) => time >= opened);
    done({ full: performance.now() - opened, wall: mark === undefined ? null : mark - opened, cards: cards.length,
           shown: shown.length });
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

// How many card commits the page has marked so far.
const cardCommits = `
  const bench = window.__galleryBench;
  bench.takeMarks();
  return bench.cardCommits;`;

// Every GET of the task list as the gateway answered it, timed as its log line arrives: whoever
// polls (the page itself, or the host watching the list for it), the gateway hears each poll.
function listPolls(environment) {
  const polls = [];
  let rest = '';
  environment.gateway.stderr.on('data', (chunk) => {
    const at = Date.now();
    const lines = (rest + chunk.toString('utf8')).split('\n');
    rest = lines.pop();
    for (const line of lines) {
      const logged = /^GET \/api\/v1\/tasks (\d+) (\d+)ms$/.exec(line.trim());
      if (logged) polls.push({ at, status: Number(logged[1]), ms: Number(logged[2]) });
    }
  });
  return polls;
}

// The same request the poll makes, on the page's thread, with nothing done with the answer but reading its bytes.
const bareFetch = `
  const done = arguments[arguments.length - 1];
  window.__galleryBench.fetch(arguments[0] + '/api/v1/tasks', { headers: { Authorization: 'Bearer ' + arguments[1], 'Content-Type': 'application/json' } })
    .then((response) => response.arrayBuffer())
    .then(() => done(null), (error) => done(String(error)));`;

const liveUrls = `
  const media = document.querySelectorAll('img[src^="blob:"], video[src^="blob:"], audio[src^="blob:"]');
  return { live: window.__galleryBench.live.size, shown: new Set([...media].map((element) => element.src)).size };`;

// What the wall shows, in a few words: to tell when a keystroke has changed it.
const wallSignature = `
  const wall = document.querySelector('.results-gallery-wall');
  const cards = wall ? wall.getElementsByClassName('gallery-card') : [];
  return [cards.length, cards[0] ? cards[0].dataset.taskId : '', document.querySelector('.results-gallery-empty') ? 'empty' : ''].join('|');`;

// The search field: an input whose accessible name is the given text.
const findSearchField = `
  const name = arguments[0];
  const named = (input) => {
    if (input.getAttribute('aria-label')?.trim() === name) return true;
    const ids = input.getAttribute('aria-labelledby');
    if (ids && ids.split(/\\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' ').trim() === name) return true;
    if ([...(input.labels ?? [])].some((label) => label.textContent.trim() === name)) return true;
    return !input.hasAttribute('aria-label') && !ids && !(input.labels ?? []).length && input.getAttribute('placeholder')?.trim() === name;
  };
  return [...document.querySelectorAll('input')].find(named) ?? null;`;

// Arms the keystroke probe: from the key's event to the frame after the wall changed. The page may
// update the wall at once or a little later; any change of what it shows counts.
const armKeystroke = `
  const before = arguments[0];
  const signature = () => { ${wallSignature} };
  const probe = { started: null, changed: null, framed: null, took: null, longestAfter: 0, followed: false };
  window.__galleryBench.keystroke = probe;
  const onKey = (event) => { if (probe.started === null && event.key.length === 1) probe.started = event.timeStamp; };
  window.addEventListener('keydown', onKey, true);
  const watcher = new MutationObserver(() => {
    if (probe.started === null || signature() === before) return;
    watcher.disconnect();
    window.removeEventListener('keydown', onKey, true);
    probe.changed = performance.now() - probe.started;
    // A task queued from an animation frame runs once that frame has been drawn.
    requestAnimationFrame((first) => {
      probe.framed = performance.now() - probe.started;
      setTimeout(() => { probe.took = performance.now() - probe.started; }, 0);
      // The frames after it, while the new cards' pictures come in.
      let last = first;
      const follow = (time) => {
        probe.longestAfter = Math.max(probe.longestAfter, time - last);
        last = time;
        if (time - first < 1000) requestAnimationFrame(follow);
        else probe.followed = true;
      };
      requestAnimationFrame(follow);
    });
  });
  watcher.observe(document.body, { childList: true, subtree: true });`;

const keystrokeTook = `
  const done = arguments[arguments.length - 1];
  const deadline = performance.now() + 30000;
  const wait = () => {
    const probe = window.__galleryBench.keystroke;
    if (probe.took !== null && probe.followed) return done({ took: probe.took, changed: probe.changed, framed: probe.framed, longestAfter: probe.longestAfter });
    if (performance.now() > deadline) return done(null);
    setTimeout(wait, 20);
  };
  wait();`;

// Scrolls the page down to the wall's end and back up at a fixed speed, round trips until at
// least `minFrames` frames have been drawn; the longest gap between frames, and the most preview
// bytes live at any frame. A page too slow to get there within `limit` ms stops where it is, and
// says how far it came.
const scrollWall = `
  const done = arguments[arguments.length - 1];
  const [step, minFrames, limit] = arguments;
  const began = performance.now();
  let deepest = 0;
  const scroller = document.scrollingElement;
  const bench = window.__galleryBench;
  scroller.scrollTop = 0;
  bench.peakBytes = bench.liveBytes;
  let last = null;
  let longest = 0;
  let frames = 0;
  let down = true;
  let trips = 0;
  const gaps = [];
  const tick = (time) => {
    if (last !== null) {
      gaps.push(time - last);
      longest = Math.max(longest, time - last);
      frames += 1;
    }
    last = time;
    const end = scroller.scrollHeight - innerHeight;
    let next = scroller.scrollTop + (down ? step : -step);
    if (down && next >= end) {
      next = end;
      down = false;
    } else if (!down && next <= 0) {
      next = 0;
      down = true;
      trips += 1;
    }
    scroller.scrollTop = next;
    deepest = Math.max(deepest, next);
    const finished = trips > 0 && frames >= minFrames;
    if (finished || time - began > limit) {
      gaps.sort((a, b) => a - b);
      return done({ longest, frames, trips, finished, p95: gaps[Math.floor(gaps.length * 0.95)], peakBytes: bench.peakBytes,
                    liveBytes: bench.liveBytes, live: bench.live.size, height: scroller.scrollHeight,
                    reached: trips > 0 ? 1 : deepest / Math.max(1, end), ms: time - began });
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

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

// Seeds the user's tasks in groups, one prompt each, the last group first in the list. The gateway
// draws a result when it is first fetched and draws the same picture for the same prompt, so one
// is drawn per group and given to the group's other tasks as it would have drawn them: seeding
// 10,000 tasks takes seconds, and the gateway draws nothing while the page is timed.
async function seedTasks(environment, name, count) {
  for (let group = 0, left = count; group < groupLetters.length && left > 0; group++) {
    const size = group === groupLetters.length - 1 ? left : Math.min(left, Math.floor(count / groupLetters.length) || left);
    left -= size;
    const seeded = await gatewayCall('POST', '/admin/tasks/seed', {
      admin: true,
      body: { user: name, count: size, workflow_key: 'text_to_image', status: 'succeeded', prompt: promptOf(groupLetters[group]) },
    });
    if (seeded.status !== 200) throw new Error(`seeding failed: ${seeded.text}`);
  }
}

async function drawResults(environment, token, tasks) {
  const results = path.join(environment.dir, 'gateway', 'results');
  const drawn = new Map();
  for (const task of tasks) {
    const prompt = task.params_json.prompt;
    const file = path.join(results, `${task.id}.png`);
    const source = drawn.get(prompt);
    if (source === undefined) {
      const artifact = await gatewayCall('GET', `/api/v1/tasks/${task.id}/artifact`, { token });
      if (artifact.status !== 200 || !existsSync(file)) throw new Error(`cannot draw the result of ${task.id}: ${artifact.status}`);
      drawn.set(prompt, file);
    } else if (!existsSync(file)) {
      linkSync(source, file);
    }
  }
}

async function signIn(environment, name, tasks) {
  const { driver } = environment;
  const auth = await signedInUser(name);
  if (tasks > 0) await seedTasks(environment, name, tasks);
  const list = await gatewayCall('GET', '/api/v1/tasks', { token: auth.access_token });
  if (list.json.length !== tasks) throw new Error(`${name} holds ${list.json.length} tasks, not ${tasks}`);
  await drawResults(environment, auth.access_token, list.json);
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
      timeout: 60000,
      what: 'the signed-in shell',
    });
  } catch (error) {
    const text = await driver.executeScript('return document.body.innerText');
    throw new Error(`${error.message}; the page reads: ${text.slice(0, 400)}`);
  }
  await driver.executeScript(instrument);
}

async function openFullWall(environment, expected) {
  try {
    return await environment.driver.executeAsyncScript(openWall, expected);
  } catch (error) {
    const state = await environment.driver.executeScript(wallState);
    throw new Error(`${error.message}; the wall: ${JSON.stringify(state)}`);
  }
}

async function wallTimes(environment, expected) {
  const times = [];
  for (let run = 0; run < runs; run++) {
    await freshDocument(environment.driver);
    await sleep(1000);
    const cpuBefore = mainThreadCpuMs(environment);
    const time = await openFullWall(environment, expected);
    times.push({ ...time, cpu: mainThreadCpuMs(environment) - cpuBefore });
  }
  return times;
}

const pollWindowMs = 1200;
const pollCount = 7;
const pollLeadMs = 400;

// The session the page holds now: it renews its own when the gateway refuses the old one.
async function currentToken(driver) {
  const loaded = await invoke(driver, 'load_auth_state', {});
  if (!loaded.ok || !loaded.value) throw new Error(`no session stored: ${loaded.error}`);
  return loaded.value.access_token;
}

// One poll's main-thread time: aligned on a poll, the bare-fetch window comes half a second later, then
// a window in which nothing is asked of the page (what the page spends anyway: timers, the engine's
// own housekeeping), and the poll window opens shortly before the next poll, five seconds after the first.
async function pollSample(environment, change) {
  const { driver } = environment;
  const polls = environment.listPolls;
  const token = await currentToken(driver);
  const seen = polls.length;
  const first = await waitFor(() => polls[seen], { timeout: 30000, interval: 5, what: 'a poll of the task list' });
  await sleep(settleMs);
  const commitsBefore = await driver.executeScript(cardCommits);
  if (change) await change();
  const bareStart = Date.now() + 500;
  await sleepUntil(bareStart);
  const q0 = mainThreadCpuMs(environment);
  const failed = await driver.executeAsyncScript(bareFetch, gatewayUrl, token);
  if (failed) throw new Error(`the bare fetch failed: ${failed}`);
  await sleepUntil(bareStart + pollWindowMs);
  const q1 = mainThreadCpuMs(environment);
  const idleStart = bareStart + pollWindowMs + 300;
  await sleepUntil(idleStart);
  const i0 = mainThreadCpuMs(environment);
  await sleepUntil(idleStart + pollWindowMs);
  const i1 = mainThreadCpuMs(environment);
  const pollStart = first.at + 5000 - pollLeadMs;
  await sleepUntil(pollStart);
  const p0 = mainThreadCpuMs(environment);
  await sleepUntil(pollStart + pollWindowMs);
  const p1 = mainThreadCpuMs(environment);
  const inside = polls.filter((poll) => poll.at > pollStart && poll.at + settleMs < pollStart + pollWindowMs);
  const around = polls.filter((poll) => poll.at > pollStart - 1000 && poll.at < pollStart + pollWindowMs + 1000);
  return {
    inside: inside.length === 1 && around.length === 1,
    poll: p1 - p0,
    bare: q1 - q0,
    idle: i1 - i0,
    network: inside[0]?.ms ?? Number.NaN,
    cardCommits: (await driver.executeScript(cardCommits)) - commitsBefore,
  };
}

async function pollSamples(environment, count, change) {
  const samples = [];
  for (let attempt = 0; samples.length < count && attempt < count * 3; attempt++) {
    const sample = await pollSample(environment, change);
    if (sample.inside) samples.push(sample);
  }
  if (samples.length < count) throw new Error('polls did not fall inside their windows');
  return samples;
}

const column = (list, key) => median(list.map((item) => item[key]));

// What a poll and a bare fetch cost is what their windows took beyond a window of the same length
// in which the page was asked nothing: the page's own background work is neither's cost.
function pollReport(label, samples, expectedCommits) {
  const poll = column(samples, 'poll');
  const bare = column(samples, 'bare');
  const idle = column(samples, 'idle');
  const pollCost = Math.max(0, median(samples.map((sample) => sample.poll - sample.idle)));
  const bareCost = Math.max(0, median(samples.map((sample) => sample.bare - sample.idle)));
  const commits = samples.map((sample) => sample.cardCommits);
  const list = (key) => samples.map((sample) => sample[key].toFixed(1)).join(', ');
  console.log(`\n${label} (median of ${samples.length}; windows of ${pollWindowMs} ms, network ${ms(column(samples, 'network'))})`);
  console.log(`  main thread, poll window      ${ms(poll)}   (samples ${list('poll')})`);
  console.log(`  main thread, bare fetch       ${ms(bare)}   (samples ${list('bare')})`);
  console.log(`  main thread, idle window      ${ms(idle)}   (samples ${list('idle')})`);
  console.log(`  poll beyond idle              ${ms(pollCost)}`);
  console.log(`  bare fetch beyond idle        ${ms(bareCost)}`);
  console.log(`  windows as measured           ${(poll / bare).toFixed(2)}x`);
  console.log(`  cards re-rendered             ${commits.join(', ')} (expected ${expectedCommits})`);
  return { poll: pollCost, bare: bareCost, commitsOk: commits.every((count) => count === expectedCommits) };
}

// Polls of the account's list: with the gallery closed (the shared list alone), then on the wall
// unchanged, then with one task changed before each poll.
async function pollFigures(environment, tasks, ids) {
  const { driver } = environment;
  environment.listPolls ??= listPolls(environment);
  await driver.executeScript(`location.hash = '#/workbench'`);
  await sleep(1000);
  const elsewhere = await pollSamples(environment, 5);
  await driver.executeScript(`location.hash = '#/results'`);
  // Let the previews settle before timing polls.
  await sleep(3000);
  const unchanged = await pollSamples(environment, pollCount);
  let changes = 0;
  const changed = await pollSamples(environment, pollCount, async () => {
    // A card on screen: a wall that keeps only the rows near the screen has no other to re-render.
    const id = ids[4 + (changes++ % 4)];
    const moved = await gatewayCall('POST', `/admin/tasks/${id}/status`, { admin: true, body: { status: 'succeeded' } });
    if (moved.status >= 300) throw new Error(`cannot change a task: ${moved.text}`);
  });
  pollReport(`${tasks} tasks: poll with unchanged data, gallery closed (the task list alone)`, elsewhere, 0);
  return {
    unchanged: pollReport(`${tasks} tasks: poll with unchanged data`, unchanged, 0),
    changed: pollReport(`${tasks} tasks: poll with one changed task`, changed, 1),
  };
}

// One keystroke in the search field, several times over: typed into an empty field, timed, then
// taken back and the wall left to settle. Null when the page has no search field.
async function keystrokeTimes(environment, expected) {
  const { driver } = environment;
  await freshDocument(driver);
  await openFullWall(environment, expected);
  const field = await driver.executeScript(findSearchField, searchFieldName);
  if (!field) return null;
  await sleep(3000);
  const times = [];
  for (let run = 0; run < keystrokes; run++) {
    const before = await driver.executeScript(wallSignature);
    await driver.executeScript(armKeystroke, before);
    await field.sendKeys(searchLetter);
    const probe = await driver.executeAsyncScript(keystrokeTook);
    if (probe === null) throw new Error(`the wall did not change after typing "${searchLetter}"`);
    times.push(probe.took);
    if (verbose) console.log(`    keystroke: wall changed after ${ms(probe.changed)}, its frame began after ${ms(probe.framed)}, drawn after ${ms(probe.took)}; longest frame gap in the second after: ${ms(probe.longestAfter)}`);
    await field.sendKeys(Key.BACK_SPACE);
    await waitFor(async () => (await driver.executeScript(wallSignature)) === before, { timeout: 60000, what: 'the whole wall again' });
    await sleep(1500);
  }
  return times;
}

async function scrollFigures(environment, expected, minFrames) {
  const { driver } = environment;
  await freshDocument(driver);
  await openFullWall(environment, expected);
  await sleep(3000);
  await driver.manage().setTimeouts({ script: scrollLimitMs + 120000 });
  const result = await driver.executeAsyncScript(scrollWall, scrollStep, minFrames, scrollLimitMs);
  await driver.manage().setTimeouts({ script: 120000 });
  const how = result.finished
    ? `${result.trips} round trip(s)`
    : `NOT FINISHED: stopped after ${(result.ms / 1000).toFixed(0)} s, ${result.trips ? 'back up' : `${(result.reached * 100).toFixed(0)}% of the way down`}`;
  console.log(
    `  ${expected} tasks: ${result.frames} frames in ${how} over ${result.height} px: longest gap ${ms(result.longest)}, ` +
      `95th percentile ${ms(result.p95)}; preview data at most ${mb(result.peakBytes)}, at the end ${mb(result.liveBytes)} in ${result.live} object URLs`,
  );
  return result;
}

async function measure(environment) {
  const { driver } = environment;
  await driver.manage().setTimeouts({ script: 120000 });
  const rows = [];
  const row = (figure, value, baseline, target, format, extra = true) => {
    const ratio = baseline === null ? null : value / Math.max(baseline, 0.01);
    const passed = value === null ? null : (ratio ?? value) <= target && extra;
    rows.push({ figure, value, baseline, ratio, target, format, passed });
  };

  console.log('empty account');
  await signIn(environment, 'bench-empty', 0);
  const empty = await wallTimes(environment, 0);

  console.log('1000 tasks');
  const thousand = await signIn(environment, 'bench-1000', 1000);
  const wall1000 = await wallTimes(environment, 1000);
  console.log(`  cards on the wall: ${wall1000.at(-1).cards}, on screen: ${wall1000.at(-1).shown}`);
  const polls1000 = await pollFigures(environment, 1000, thousand.ids);

  console.log('\n10000 tasks');
  const tenThousand = await signIn(environment, 'bench-10000', 10000);
  const wall10000 = await wallTimes(environment, 10000);
  console.log(`  cards on the wall: ${wall10000.at(-1).cards}, on screen: ${wall10000.at(-1).shown}`);
  const polls10000 = await pollFigures(environment, 10000, tenThousand.ids);
  const keys10000 = await keystrokeTimes(environment, 10000);
  console.log('\nscrolling the wall down and back up');
  const scroll10000 = await scrollFigures(environment, 10000, 0);

  console.log('\n100 tasks');
  await signIn(environment, 'bench-100', 100);
  const keys100 = await keystrokeTimes(environment, 100);
  const scroll100 = await scrollFigures(environment, 100, scroll10000.frames);

  const emptyFull = column(empty, 'full');
  console.log(`\nfirst full wall (median of ${runs}, each in a fresh document; wall clock and main-thread CPU)`);
  console.log(`  empty account (baseline)      ${ms(emptyFull)}   CPU ${ms(column(empty, 'cpu'))}`);
  for (const [tasks, times] of [[1000, wall1000], [10000, wall10000]]) {
    const marked = times.map((time) => time.wall).filter((time) => time !== null);
    console.log(`  ${tasks} tasks: cards committed   ${marked.length ? ms(median(marked)) : '-'}`);
    console.log(`  ${tasks} tasks: full wall         ${ms(column(times, 'full'))}   CPU ${ms(column(times, 'cpu'))}`);
  }
  if (keys10000 && keys100) {
    console.log(`\none keystroke in the search field, key to the frame after the wall changed (median of ${keystrokes})`);
    console.log(`  100 tasks (baseline)          ${ms(median(keys100))}   (samples ${keys100.map((time) => time.toFixed(1)).join(', ')})`);
    console.log(`  10000 tasks                   ${ms(median(keys10000))}   (samples ${keys10000.map((time) => time.toFixed(1)).join(', ')})`);
  } else {
    console.log(`\nno search field named "${searchFieldName}": no keystroke figures`);
  }

  row('first full wall, 1000 tasks', column(wall1000, 'full'), emptyFull, targets.wall1000, ms);
  row('first full wall, 10000 tasks', column(wall10000, 'full'), emptyFull, targets.wall10000, ms);
  for (const [tasks, polls] of [[1000, polls1000], [10000, polls10000]]) {
    row(`unchanged poll (net), ${tasks} tasks`, polls.unchanged.poll, polls.unchanged.bare, targets.unchangedPoll, ms, polls.unchanged.commitsOk);
    row(`one-changed poll (net), ${tasks} tasks`, polls.changed.poll, polls.changed.bare, targets.changedPoll, ms, polls.changed.commitsOk);
  }
  row('keystroke, 10000 tasks', keys10000 && keys100 ? median(keys10000) : null, keys100 ? median(keys100) : null, targets.keystroke, ms);
  row('longest frame gap, scrolling 10000', scroll10000.longest, scroll100.longest, targets.frameGap, ms, scroll10000.finished);
  row('preview data held, scrolling 10000', scroll10000.peakBytes, null, targets.previewBytes, mb, scroll10000.finished);

  const cell = (text, width) => String(text).padEnd(width);
  console.log(`\n${cell('figure', 38)}${cell('value', 12)}${cell('baseline', 12)}${cell('ratio', 9)}${cell('target', 14)}met`);
  for (const { figure, value, baseline, ratio, target, format, passed } of rows) {
    console.log(
      cell(figure, 38) +
        cell(value === null ? 'n/a' : format(value), 12) +
        cell(baseline === null ? '-' : format(baseline), 12) +
        cell(ratio === null || value === null ? '-' : `${ratio.toFixed(2)}x`, 9) +
        cell(baseline === null ? `<= ${format(target)}` : `<= ${target}x`, 14) +
        (passed === null ? '-' : passed ? 'yes' : 'NO'),
    );
  }
  console.log('(a poll also needs the expected cards re-rendered: none for unchanged data, one for one changed task;');
  console.log(' net: a window\'s main-thread time beyond an idle window of the same length, for the poll and the bare fetch alike)');
  return rows.every((entry) => entry.passed !== false);
}

async function measurePolls(environment) {
  const { driver } = environment;
  await driver.manage().setTimeouts({ script: 120000 });
  const passed = [];
  for (const tasks of [1000, 10000]) {
    console.log(`\n${tasks} tasks`);
    const account = await signIn(environment, `bench-${tasks}`, tasks);
    await freshDocument(driver);
    await openFullWall(environment, tasks);
    const polls = await pollFigures(environment, tasks, account.ids);
    for (const [label, figure, target] of [['unchanged', polls.unchanged, targets.unchangedPoll], ['one-changed', polls.changed, targets.changedPoll]]) {
      const ratio = figure.poll / Math.max(figure.bare, 0.01);
      const met = ratio <= target && figure.commitsOk;
      console.log(`  ${label} poll (net): ${ratio.toFixed(2)}x, target ${target}x: ${met ? 'met' : 'NOT met'}`);
      passed.push(met);
    }
  }
  return passed.every(Boolean);
}

async function measureScroll(environment) {
  const { driver } = environment;
  await driver.manage().setTimeouts({ script: 120000 });
  await signIn(environment, 'bench-10000', 10000);
  const long = await scrollFigures(environment, 10000, 0);
  await signIn(environment, 'bench-100', 100);
  const short = await scrollFigures(environment, 100, long.frames);
  const ratio = long.longest / Math.max(short.longest, 0.01);
  const gapMet = long.finished && ratio <= targets.frameGap;
  const bytesMet = long.finished && long.peakBytes <= targets.previewBytes;
  console.log(`  longest frame gap: ${ratio.toFixed(2)}x, target ${targets.frameGap}x: ${gapMet ? 'met' : 'NOT met'}`);
  console.log(`  preview data held: ${mb(long.peakBytes)}, target ${mb(targets.previewBytes)}: ${bytesMet ? 'met' : 'NOT met'}`);
  return gapMet && bytesMet;
}

async function measureKeystroke(environment) {
  const { driver } = environment;
  await driver.manage().setTimeouts({ script: 120000 });
  const times = new Map();
  for (const tasks of [10000, 100]) {
    await signIn(environment, `bench-${tasks}`, tasks);
    const taken = await keystrokeTimes(environment, tasks);
    if (taken === null) throw new Error(`no search field named "${searchFieldName}"`);
    console.log(`  ${tasks} tasks: ${ms(median(taken))} (samples ${taken.map((time) => time.toFixed(1)).join(', ')})`);
    times.set(tasks, median(taken));
  }
  const ratio = times.get(10000) / Math.max(times.get(100), 0.01);
  const met = ratio <= targets.keystroke;
  console.log(`  keystroke: ${ratio.toFixed(2)}x, target ${targets.keystroke}x: ${met ? 'met' : 'NOT met'}`);
  return met;
}

async function soakRun(environment) {
  const { driver } = environment;
  await driver.manage().setTimeouts({ script: 120000 });
  await signIn(environment, 'bench', 1000);
  await freshDocument(driver);
  await openFullWall(environment, 1000);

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
  if (soak) passed = await soakRun(environment);
  else if (pollsOnly) passed = await measurePolls(environment);
  else if (scrollOnly) passed = await measureScroll(environment);
  else if (keystrokeOnly) passed = await measureKeystroke(environment);
  else passed = await measure(environment);
} finally {
  await stopEnvironment(environment);
}
process.exit(passed ? 0 : 1);
